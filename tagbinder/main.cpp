#include "MainWindow.h"
#include "SignKey.h"
#include "ToolSettings.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ToolSettings settings = ToolSettings::load(ToolSettings::iniPath());
    SignKey::set(settings.signKey);

    MainWindow window(settings);
    window.show();
    return app.exec();
}
