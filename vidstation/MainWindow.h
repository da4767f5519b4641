#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <memory>

class Bridge;
class OutboxSender;
class PingProbe;
class PlateRule;
class QCloseEvent;
class QEvent;
class QLabel;
class QLineEdit;
class QResizeEvent;
class QSpacerItem;
class QTimer;
class PlateKeyboard;
class StateBanner;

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
        int refusedBorderMs = 1000;   // red border of a field that refused a keystroke
        int newCardHighlightMs = 3000; // card field after a new card replaced the shown one
    };

    // The probe decides whether the server answers; without one the system's ping is asked.
    // It is asked once, at start, and must outlive its answer. In kiosk mode the window takes the
    // whole primary screen without a frame and the plate keyboard is always shown.
    explicit MainWindow(QWidget *parent = nullptr, PingProbe *pingProbe = nullptr, bool kiosk = false);
    ~MainWindow() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // One step of the running-time counter; the one-second timer calls it.
    void SoftBreathTick();

    void setNoticeTimings(const NoticeTimings &timings);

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
    void ShowCard(const QString &data);
    void ShowReaderStatus(bool ok);
    void ShowBindingStatus(bool ok);
    void ShowOutboxStatus();
    void BindClicked();
    void AskRebind(const QString &plate, const QString &card, const QString &plateCard, const QStringList &cardPlates);
    void SaveBinding(const QString &plate, const QString &card);
    void SaveClicked();
    // A keystroke, paste or key the field's rule refused: its border turns red for a moment.
    void ShowRefused(QLineEdit *field);
    void ShowPlateHint(const QString &text);

    Ui::MainWindow *ui;
    Bridge *m_Bridge;
    QLabel *m_systemTime;
    StateBanner *m_Banner;
    OutboxSender *m_Outbox;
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

    bool m_Kiosk;
    PlateKeyboard *m_Keyboard;
    QSpacerItem *m_PageFiller;
    qreal m_Scale;
    int m_Arrangement; // -1 not yet arranged, 0 keyboard beside the fields, 1 fields above the keyboard
    // When the server link was last seen going down; invalid while it is up.
    QDateTime m_ServerDownSince;
    QMap<QString, QString> m_Faults;
};

#endif // MAINWINDOW_H
