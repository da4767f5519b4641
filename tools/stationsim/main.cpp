#include "SimReader.h"
#include "SimServer.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("server"))
        return SimServer::run(args);
    if (command == QLatin1String("reader"))
        return SimReader::run(args);

    QTextStream(stderr) << "usage: stationsim server [--listen ADDR:PORT] [--sign-key KEY]"
                           " [--refuse-bindings] [--ignore-heartbeats]\n"
                           "                         [--ignore-bindings] [--reply-delay MS] [--drop-after N]\n"
                           "                         [--refuse-every N] [--answer-twice-every N] [--hold-reply-every N]\n"
                           "                         [--stray-reply-every N]\n"
                           "       stationsim reader [--link PATH] [--card N]... [--every SECONDS]\n";
    return 2;
}
