#ifndef QMAIN_H
#define QMAIN_H

// The station program's main function; the platform's process entry calls it.
int qMain(int argc, char **argv);

#endif // QMAIN_H
