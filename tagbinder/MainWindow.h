#ifndef TAGBINDER_MAINWINDOW_H
#define TAGBINDER_MAINWINDOW_H

#include "ToolSettings.h"

#include <QMainWindow>

namespace Ui {
class MainWindow;
}

namespace tagbinder {

class Bridge;

// The binding tool's one window: the card the reader saw, the plate typed, bind and register.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(const ToolSettings &settings, QWidget *parent = nullptr);
    ~MainWindow() override;

private:
    void ReadWindow_init();
    void Updata_ui();
    void bindRequest();
    void registerRequest();

    const ToolSettings m_Settings;
    Bridge *m_Bridge = nullptr;
    Ui::MainWindow *ui;
};

} // namespace tagbinder

#endif // TAGBINDER_MAINWINDOW_H
