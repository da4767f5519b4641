#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "BindingHistoryRow.h"
#include "LinkTimings.h"

#include <QDate>

#include <QMainWindow>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

#include <memory>

class BindConfirmation;
namespace vidstation {
class Bridge;
}
class PingProbe;
class PlateRule;
class QCloseEvent;
class QEvent;
class QLabel;
class QLineEdit;
class QResizeEvent;
class QSpacerItem;
class QTimer;
class QVBoxLayout;
class RecentBindings;
class PlateKeyboard;
class StateBanner;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // A line of the state banner's faults under `source`; an empty text takes it away.
    void ShowStationFault(const QString &source, const QString &text) { SetFault(source, text); }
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
    // The timings go to the coordinator's server link and outbox sender. In kiosk mode the window
    // takes the whole primary screen without a frame and the plate keyboard is always shown.
    explicit MainWindow(QWidget *parent = nullptr, PingProbe *pingProbe = nullptr,
        const LinkTimings &timings = LinkTimings(), bool kiosk = false);
    ~MainWindow() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // One step of the running-time counter; the one-second timer calls it.
    void SoftBreathTick();

    void setNoticeTimings(const NoticeTimings &timings);
    vidstation::Bridge *bridge() const { return m_Bridge; }

    // Removes the binding history past its keeping time; runs at each day change.
    void HistoryDayChange();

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
    // Sizes and fonts for the window's size; the page's arrangement for its shape.
    void Rescale();
    void ArrangePage(bool tall);
    // A fault line of the state banner, by source; an empty text clears that source's line.
    void SetFault(const QString &source, const QString &text);

    void FillSettingsPage();
    // The station code, shown read-only among the server settings: it is set with stationdb.
    void AddStationCodeField();
    void ShowCard(const QString &data);
    void ShowReaderStatus(bool ok);
    void ShowOutboxStatus();
    void ShowOutboxWriteFault(const QString &cause);
    // Asks the database worker for the binding history; onRecentRead() shows it in the recent list and
    // the confirmation.
    void ShowRecentBindings();
    void onRecentRead(long status, const QVector<BindingHistoryRow> &rows, const QString &cause);
    void ShowRefusedBinding(const QString &plate, const QString &card);
    void AskResend(qint64 seq, const QString &plate);
    // Hands the refused binding back to the outbox through the worker; onResent() follows.
    void Resend(qint64 seq);
    void onResent(qint64 seq, long status, int changed, const QString &cause);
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
    vidstation::Bridge *m_Bridge;
    QLabel *m_systemTime;
    StateBanner *m_Banner;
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
    // The history read the worker has not answered yet (0: none), and whether the list was asked for
    // again meanwhile.
    quint64 m_RecentRequest = 0;
    bool m_RecentAgain = false;
    bool m_ResendAsked;
    // The resends the worker has not answered yet, with their bindings' Seq.
    QHash<quint64, qint64> m_ResendRequests;
    // The refusal box open now: further refusals meanwhile are in the list, not in more boxes.
    QString m_RefusedBoxText;
    QTimer *m_HistoryDayTimer;
    QDate m_HistoryDay;
    // The day change's pruning the worker has not answered yet (0: none).
    quint64 m_PruneRequest = 0;
    // The bind and the settings save the database worker has not answered yet (0: none), and the
    // pair being bound.
    quint64 m_BindRequest = 0;
    QString m_BindPlate;
    QString m_BindCard;
    quint64 m_SettingsRequest = 0;
    // The values of that save (address, port, reader port, baud rate), put into effect once it is stored.
    QStringList m_SavingSettings;
    bool m_Kiosk;
    PlateKeyboard *m_Keyboard;
    QSpacerItem *m_PageFiller;
    // Below 740 pixels the confirmation stands under the keyboard: the fields' column is full.
    QVBoxLayout *m_KeyboardColumn = nullptr;
    qreal m_Scale;
    int m_Arrangement; // -1 not yet arranged, 0 keyboard beside the fields, 1 fields above the keyboard
    // When the server link was last seen going down; invalid while it is up.
    QDateTime m_ServerDownSince;
    QMap<QString, QString> m_Faults;
};

#endif // MAINWINDOW_H
