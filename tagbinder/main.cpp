#include "CommandLine.h"
#include "DisplayCheck.h"
#include "MainWindow.h"
#include "SignKey.h"
#include "ToolSettings.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before the application object, which needs a display.
    CommandLine commandLine(QStringLiteral("tagbinder"),
        QStringLiteral("usage: tagbinder\n"
                       "A small window that binds the card the reader saw to a plate number at the\n"
                       "server. Settings: tagbinder.ini in the working folder, else\n"
                       "~/.local/share/tagbinder/tagbinder.ini.\n"));
    commandLine.setNotes(QStringLiteral("Exit status: 0 closed, 1 no display, 2 usage error.\n"));
    int status = 0;
    if (!commandLine.parseOptionsOnly(CommandLine::arguments(argc, argv), &status))
        return status;
    if (DisplayCheck::missing()) {
        std::fprintf(stderr, "%s\n", DisplayCheck::message(commandLine.program()).toLocal8Bit().constData());
        return 1;
    }

    // The tool draws nothing with OpenGL; Qt's GL integration would still load Mesa and LLVM
    // under X. A value the user set is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
    QApplication app(argc, argv);
    const ToolSettings settings = ToolSettings::load(ToolSettings::iniPath());
    SignKey::set(settings.signKey);

    tagbinder::MainWindow window(settings);
    window.show();
    return app.exec();
}
