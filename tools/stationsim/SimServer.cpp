#include "SimServer.h"

#include <QTextStream>

int SimServer::run(const QStringList &)
{
    QTextStream(stderr) << "stationsim: not built yet\n";
    return 1;
}
