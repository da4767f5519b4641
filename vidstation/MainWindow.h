#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "LinkTimings.h"

#include <QDate>

#include <QMainWindow>
#include <QString>

#include <memory>

class BindConfirmation;
class Bridge;
class PingProbe;
class PlateRule;
class QCloseEvent;
class QEvent;
class QLabel;
class QLineEdit;
class QTimer;
class RecentBindings;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // How long the page's passing notices last.
    struct NoticeTimings
    {
        int refusedBorderMs = 1000;    // red border of a field that refused a keystroke
        int newCardHighlightMs = 3000; // card field after a new card replaced the shown one
        int confirmationMs = 5000;     // the line saying what the last bind did
    };

    // While a binding shown in the recent list waits for the server, the list is read this often.
    static constexpr int RecentPollMs = 1000;

    // The probe decides whether the server answers; without one the system's ping is asked.
    // It is asked once, at start, and must outlive its answer.
    // The timings go to the coordinator's server link and outbox sender.
    explicit MainWindow(QWidget *parent = nullptr, PingProbe *pingProbe = nullptr,
        const LinkTimings &timings = LinkTimings());
    ~MainWindow() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // One step of the running-time counter; the one-second timer calls it.
    void SoftBreathTick();

    void setNoticeTimings(const NoticeTimings &timings);
    Bridge *bridge() const { return m_Bridge; }

    // Removes the binding history past its keeping time; runs at each day change.
    void HistoryDayChange();

protected:
    void closeEvent(QCloseEvent *event) override;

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

    void FillSettingsPage();
    // The station code, shown read-only among the server settings: it is set with stationdb.
    void AddStationCodeField();
    void ShowCard(const QString &data);
    void ShowReaderStatus(bool ok);
    void ShowOutboxStatus();
    void ShowOutboxWriteFault(const QString &cause);
    // The recent list and the confirmation, read from the binding history.
    void ShowRecentBindings();
    void ShowRefusedBinding(const QString &plate, const QString &card);
    void AskResend(qint64 seq, const QString &plate);
    void ArmHistoryDayChange();
    void BindClicked();
    void AskRebind(
        const QString &plate, const QString &card, const QString &plateCard, const QStringList &cardPlates);
    // Hands the binding to the database worker; onBindSaved() follows once it is committed or failed.
    void SaveBinding(const QString &plate, const QString &card);
    void onBindSaved(long status, qint64 seq, const QString &cause);
    // Hands the settings to the database worker; onSettingsSaved() follows.
    void SaveClicked();
    // Puts saved settings into effect: what differs from what runs is reopened or reconnected.
    void ApplySettings(const QString &ip, const QString &port, const QString &comName, const QString &baud);
    void onSettingsSaved(long status, const QString &cause);
    // A keystroke, paste or key the field's rule refused: its border turns red for a moment.
    void ShowRefused(QLineEdit *field);
    void ShowPlateHint(const QString &text);

    Ui::MainWindow *ui;
    Bridge *m_Bridge;
    QLabel *m_systemTime;
    QLabel *m_EPCstatus;
    QLabel *m_ServerStatus;
    QLabel *m_OutboxStatus;
    QLabel *m_WriteFault;
    QTimer *m_SoftBreath;
    int m_SoftBreath_s;
    int m_SoftBreath_m;
    int m_SoftBreath_h;
    int m_SoftBreath_d;

    std::unique_ptr<PingProbe> m_OwnPingProbe;
    PingProbe *m_PingProbe;
    QString m_ServerIp;
    QString m_ServerProt;

    PlateRule *m_PlateRule;
    QLabel *m_PlateHint;
    QLabel *m_CardTime;
    QTimer *m_CardHighlight;
    NoticeTimings m_NoticeTimings;
    // A rebinding question is on its way or open: the bind button waits for its answer.
    bool m_RebindAsked;

    QWidget *m_Feedback;
    BindConfirmation *m_Confirmation;
    RecentBindings *m_Recent;
    QTimer *m_RecentPoll;
    bool m_RecentReadFailed = false;
    bool m_ResendAsked;
    // The refusal box open now: further refusals meanwhile are in the list, not in more boxes.
    QString m_RefusedBoxText;
    QTimer *m_HistoryDayTimer;
    QDate m_HistoryDay;
    // The bind and the settings save the database worker has not answered yet (0: none), and the
    // pair being bound.
    quint64 m_BindRequest = 0;
    QString m_BindPlate;
    QString m_BindCard;
    quint64 m_SettingsRequest = 0;
    // The values of that save (address, port, reader port, baud rate), put into effect once it is stored.
    QStringList m_SavingSettings;
};

#endif // MAINWINDOW_H
