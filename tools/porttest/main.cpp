/*
 * Lists serial ports, either once on standard output or live in a window. The options are read
 * before any Qt application object exists, because --list builds a QCoreApplication and needs no
 * display, while the window needs a QApplication and a display. In window mode the same ComChange
 * instance that main watches names its detection method on the first line, and each change it
 * signals is printed for as long as the event loop runs.
 */
#include "CommandLine.h"
#include "ComChange.h"
#include "DisplayCheck.h"
#include "PortSource.h"
#include "PortTest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// --list: no window, so no display either (a technician over SSH).
int listPorts(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList ports = ComChange::getAvailablePort();
    for (const QString &name : ports)
        out << name << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    CommandLine commandLine(QStringLiteral("porttest"),
        QStringLiteral("usage: porttest [--list]\n"
                       "Opens a window listing the serial ports that can be opened, updated when a\n"
                       "port is plugged in or out, and prints each change.\n"));
    const QCommandLineOption listOption(QStringLiteral("list"),
        QStringLiteral("print the ports that can be opened now and exit (no display needed)"));
    commandLine.addOption(listOption);
    commandLine.setNotes(
        QStringLiteral("Exit status: 0 done, 1 no display for the window, 2 usage error.\n"));
    int status = 0;
    if (!commandLine.parseOptionsOnly(CommandLine::arguments(argc, argv), &status))
        return status;
    if (commandLine.isSet(listOption))
        return listPorts(argc, argv);
    // QApplication ends the process by itself when it cannot reach a display, so the test comes
    // before it to give a plain message and exit status 1.
    if (DisplayCheck::missing()) {
        std::fprintf(stderr, "%s\n", DisplayCheck::message(commandLine.program()).toLocal8Bit().constData());
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("porttest"));
    QTextStream out(stdout);
    ComChange *watcher = ComChange::getInstance();
    out << "watching serial ports: " << watcher->portSource()->method() << Qt::endl;
    // Qt::endl flushes, so each change appears at once even when standard output is a pipe.
    QObject::connect(watcher, &ComChange::comStatus, &app, [&out](const QString &name, bool flag) {
        out << (flag ? "arrived: " : "removed: ") << name << Qt::endl;
    });

    PortTest window;
    window.show();
    return app.exec();
}
