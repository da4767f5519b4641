#ifndef LOGINDLG_H
#define LOGINDLG_H

#include "LoginThrottle.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class MainWindow;
class QLabel;
class QThread;
class QTimer;

namespace Ui {
class LoginDlg;
}

// Stands between the operator and the main window, which it builds (hidden) at once. The password
// hash is checked on a thread of its own, so the window stays live meanwhile; wrong passwords in a
// row make it wait before the next try.
class LoginDlg : public QDialog
{
    Q_OBJECT

public:
    explicit LoginDlg(QWidget *parent = nullptr);
    ~LoginDlg() override;

    MainWindow *mainWindow() const { return m_MainWindow; }
    // The clock of the wait after wrong passwords (monotonic milliseconds) for dialogs made from
    // now on; tests set their own, an empty function restores the real one.
    static void setClock(std::function<qint64()> clock);

signals:
    // A try has been judged (after the check of the password, or at once when none could be made).
    void loginChecked(bool admitted);

private:
    void InitGui();
    void LoadStyleSheet();
    void LoginJudgment();
    void Judge(const QString &name, bool passwordOk);
    void ShowTip(const QString &text);
    void ShowWait();

    MainWindow *m_MainWindow;
    Ui::LoginDlg *ui;
    QLabel *lab_tip;
    QTimer *timer_tip;
    QTimer *timer_wait;
    LoginThrottle m_Throttle;
    QPointer<QThread> m_Check;
};

#endif // LOGINDLG_H
