#include "MainWindow.h"
#include "SignKey.h"
#include "ToolSettings.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The tool draws nothing with OpenGL; Qt's GL integration would still load Mesa and LLVM
    // under X. A value the user set is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
    QApplication app(argc, argv);
    const ToolSettings settings = ToolSettings::load(ToolSettings::iniPath());
    SignKey::set(settings.signKey);

    MainWindow window(settings);
    window.show();
    return app.exec();
}
