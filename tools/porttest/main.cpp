#include "ComChange.h"
#include "PortSource.h"
#include "PortTest.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("porttest"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lists the serial ports that can be opened and watches ports "
                                                    "that are plugged in or removed."));
    parser.addHelpOption();
    const QCommandLineOption listOption(QStringLiteral("list"),
                                        QStringLiteral("Print the ports that can be opened now and exit."));
    parser.addOption(listOption);
    parser.process(app);

    QTextStream out(stdout);
    ComChange *watcher = ComChange::getInstance();
    if (parser.isSet(listOption)) {
        const QStringList ports = ComChange::getAvailablePort();
        for (const QString &name : ports)
            out << name << '\n';
        return 0;
    }

    out << "watching serial ports: " << watcher->portSource()->method() << Qt::endl;
    QObject::connect(watcher, &ComChange::comStatus, &app, [&out](const QString &name, bool flag) {
        out << (flag ? "arrived: " : "removed: ") << name << Qt::endl;
    });

    PortTest window;
    window.show();
    return app.exec();
}
