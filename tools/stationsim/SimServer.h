#ifndef SIMSERVER_H
#define SIMSERVER_H

#include <QStringList>

class SimServer
{
public:
    // Runs the sub-command with its arguments; returns the process exit status.
    static int run(const QStringList &args);
};

#endif
