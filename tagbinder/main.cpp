#include "MainWindow.h"
#include "SignKey.h"
#include "ToolSettings.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ToolSettings settings =
        ToolSettings::load(QDir::current().filePath(QString::fromLatin1(ToolSettings::FileName)));
    SignKey::set(settings.signKey);

    MainWindow window(settings);
    window.show();
    return app.exec();
}
