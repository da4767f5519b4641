#ifndef SIMREADER_H
#define SIMREADER_H

#include <QList>
#include <QString>

class SimReader
{
public:
    // `stationsim reader`, its command line read (tools/stationsim/main.cpp).
    struct Options
    {
        QString linkPath;        // a symbolic link to the line, made at start and removed at the end
        QList<int> cards;        // 0..65535, written in turn
        double everySeconds = 0; // 0: each card once
    };

    // Runs the sub-command; returns the process exit status.
    static int run(const Options &options);
};

#endif
