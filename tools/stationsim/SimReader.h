#ifndef SIMREADER_H
#define SIMREADER_H

#include <QStringList>

class SimReader
{
public:
    // Runs the sub-command with its arguments; returns the process exit status.
    static int run(const QStringList &args);
};

#endif
