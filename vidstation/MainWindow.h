#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "FieldNotice.h"

#include <QMainWindow>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <memory>

class PingProbe;
class QCloseEvent;
class QEvent;
class QResizeEvent;
class StateBanner;

namespace station {
class StationCore;
}

namespace vidstation {

class BindingPage;
class Bridge;
class PageScaler;
class RunningTimeCounter;
class SettingsPage;

namespace Ui {
class MainWindow;
}

// The station's window: the frame (title bar, the two pages, the state banner under them) that
// shows the station core's state, hands the pages' requests to it, tests the server at start and
// puts saved settings into effect.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // A line of the state banner's faults under `source`; an empty text takes it away.
    void ShowStationFault(const QString &source, const QString &text) { SetFault(source, text); }
    using NoticeTimings = vidstation::NoticeTimings;

    // The window views `core` and owns it: the core goes after the close record, when the window
    // goes. The probe decides whether the server answers; without one the system's ping is asked.
    // It is asked once, at start, and must outlive its answer. In kiosk mode the window takes the
    // whole primary screen without a frame and the plate keyboard is always shown.
    explicit MainWindow(std::unique_ptr<station::StationCore> core, QWidget *parent = nullptr,
        PingProbe *pingProbe = nullptr, bool kiosk = false);
    ~MainWindow() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // One step of the running-time counter; the one-second timer calls it.
    void SoftBreathTick();

    void setNoticeTimings(const NoticeTimings &timings);
    station::StationCore *core() const { return m_core.get(); }

signals:
    // In kiosk mode a close of the window (Alt+F4, the window's close) ends nothing by itself: it is
    // handed to the login dialog, which asks for an administrator's password.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Windowsinit();
    void SoftStart();
    void SoftClose();
    void EPCUpDate();
    void PubClicked();
    // Starts the reachability test; ServerPinged() follows.
    void QtPing(const QString &ip);
    void ServerPinged(bool answered);
    void ShowServerStatus();
    // A fault line of the state banner, by source; an empty text clears that source's line.
    void SetFault(const QString &source, const QString &text);

    void ShowReaderStatus(bool ok);
    void ShowOutboxStatus();
    void ShowOutboxWriteFault(const QString &cause);
    // Puts saved settings into effect: what differs from what runs is reopened or reconnected.
    void ApplySettings(const QString &ip, const QString &port, const QString &comName, const QString &baud);

    Ui::MainWindow *ui;
    std::unique_ptr<station::StationCore> m_core;
    Bridge *m_Bridge;
    StateBanner *m_Banner;
    BindingPage *m_bindingPage;
    SettingsPage *m_settingsPage;
    RunningTimeCounter *m_runningTime;
    PageScaler *m_scaler;

    std::unique_ptr<PingProbe> m_OwnPingProbe;
    PingProbe *m_PingProbe;
    QString m_ServerIp;
    QString m_ServerProt;

    bool m_Kiosk;
    // When the server link was last seen going down; invalid while it is up.
    QDateTime m_ServerDownSince;
    QMap<QString, QString> m_Faults;
};

} // namespace vidstation

// The programs and tests name the window as before.
using vidstation::MainWindow;

#endif // MAINWINDOW_H
