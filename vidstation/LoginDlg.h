#ifndef LOGINDLG_H
#define LOGINDLG_H

#include "LoginThrottle.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

namespace station {
class StationCore;
}
namespace vidstation {
class MainWindow;
}
using vidstation::MainWindow;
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
    // In kiosk mode the dialog fills the primary screen, shows an on-screen keyboard and has no
    // minimise button; the main window it builds is a kiosk window too. The main window views
    // `core` and owns it.
    explicit LoginDlg(
        std::unique_ptr<station::StationCore> core, QWidget *parent = nullptr, bool kiosk = false);
    ~LoginDlg() override;

    MainWindow *mainWindow() const { return m_MainWindow; }
    // The clock of the wait after wrong passwords (monotonic milliseconds) for dialogs made from
    // now on; tests set their own, an empty function restores the real one.
    static void setClock(std::function<qint64()> clock);

public slots:
    // Escape, "×" and any close that is not the login's own ask before the program ends; in kiosk
    // mode they end it only with an administrator's name and password typed in the fields.
    void reject() override;

signals:
    // A try has been judged (after the check of the password, or at once when none could be made).
    void loginChecked(bool admitted);
    // A kiosk's close was granted with an administrator's password; the dialog has closed.
    void kioskEnded();

private:
    void InitGui();
    void LoadStyleSheet();
    void LoginJudgment();
    // Writes a password hash made anew after a login, and logs it (the iterations only); `then`
    // runs once it is written or failed.
    void StoreRehash(const QString &old, const QString &rehashed, const std::function<void()> &then);
    // The typed name and password checked, to log in or (toClose) to end a kiosk.
    void Check(bool toClose);
    // The typed password against the stored hash, off the GUI thread.
    void CheckPassword(const QString &name, const QString &password, const QString &stored);
    void SaveThrottle();
    // The station core, which the settings are read from and saved through; null without a database.
    station::StationCore *databaseCore() const;
    void Judge(const QString &name, bool passwordOk);
    void StyleTip();
    void ShowTip(const QString &text);
    void ShowWait();
    void HideTip();
    // Closes without asking: the login's own outcome.
    void Leave();
    // The kiosk's main window was asked to close: the dialog comes back over it and asks for an
    // administrator's name and password; a login returns to the window, "×" with them ends.
    void AskToEndKiosk();

    MainWindow *m_MainWindow;
    Ui::LoginDlg *ui;
    QLabel *lab_tip;
    QTimer *timer_tip;
    QTimer *timer_wait;
    LoginThrottle m_Throttle;
    QPointer<QThread> m_Check;
    bool m_Reading = false; // the stored password is being read or written
    bool m_Kiosk;
    bool m_Leaving;
    bool m_CloseCheck = false; // the check running is one to end the kiosk
    qreal m_TipPoints = 10;    // the wrong-password tip's size, larger on a large kiosk screen
};

#endif // LOGINDLG_H
