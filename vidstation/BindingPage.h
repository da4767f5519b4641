#ifndef BINDINGPAGE_H
#define BINDINGPAGE_H

#include "BindingHistoryRow.h"
#include "FieldNotice.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class BindConfirmation;
class PlateKeyboard;
class PlateRule;
class QLabel;
class QLineEdit;
class QTimer;
class RecentBindings;

namespace station {
class StationCore;
}

namespace vidstation {

class RecentBindingsModel;

namespace Ui {
class MainWindow;
}

// The binding page (the form's "page"): the card and plate fields, the plate keyboard, the bind flow
// with its rebinding question, the line saying what the last bind did and the recent bindings with
// their resend. Its widgets are the main window's form; it hands the bind and the resend to the
// station core and reads the bindings through the core's database worker, never the links.
class BindingPage : public QWidget
{
    Q_OBJECT

public:
    // While a binding shown in the recent list waits for the server, the list is read this often.
    static constexpr int RecentPollMs = 1000;

    explicit BindingPage(QWidget *parent = nullptr);

    // Takes over the page's widgets of the form, once the form is set up. In kiosk mode the plate
    // keyboard is always shown.
    void setUp(Ui::MainWindow *ui, station::StationCore *core, bool kiosk);
    void setNoticeTimings(const NoticeTimings &timings);

    PlateKeyboard *keyboard() const { return m_keyboard; }
    QWidget *feedback() const { return m_feedback; }
    BindConfirmation *confirmation() const { return m_confirmation; }
    RecentBindings *recentBindings() const { return m_recent; }

    // The reader's card number, shown in the card field.
    void showCard(const QString &card);
    // The server refused this binding: a box says so (one at a time).
    void showRefusedBinding(const QString &plate, const QString &card);
    // Asks the database worker for the binding history; onRecentRead() shows it in the recent list and
    // the confirmation.
    void showRecentBindings();
    // The operator touched "绑定".
    void bindClicked();

signals:
    // A read of the recent bindings was answered and shown (or failed).
    void recentBindingsRead();

private:
    void onRecentRead(long status, const QVector<BindingHistoryRow> &rows, const QString &cause);
    void askResend(qint64 seq, const QString &plate);
    // Hands the refused binding back to the outbox through the core; onResent() follows.
    void resend(qint64 seq);
    void onResent(qint64 seq, long status, int changed, const QString &cause);
    void askRebind(
        const QString &plate, const QString &card, const QString &plateCard, const QStringList &cardPlates);
    // Hands the binding to the core; onBindSaved() follows once it is committed or failed.
    void saveBinding(const QString &plate, const QString &card);
    void onBindSaved(long status, qint64 seq, const QString &cause);
    void showPlateHint(const QString &text);

    Ui::MainWindow *m_ui = nullptr;
    station::StationCore *m_core = nullptr;
    PlateRule *m_plateRule = nullptr;
    QLabel *m_plateHint = nullptr;
    QLabel *m_cardTime = nullptr;
    QTimer *m_cardHighlight = nullptr;
    NoticeTimings m_noticeTimings;
    // A rebinding question is on its way or open: the bind button waits for its answer.
    bool m_rebindAsked = false;
    PlateKeyboard *m_keyboard = nullptr;

    QWidget *m_feedback = nullptr;
    BindConfirmation *m_confirmation = nullptr;
    RecentBindings *m_recent = nullptr;
    // The recent list's rows, as the worker's history reads answered them.
    RecentBindingsModel *m_recentModel = nullptr;
    QTimer *m_recentPoll = nullptr;
    bool m_recentReadFailed = false;
    // A history read the worker has not answered yet, and whether the list was asked for again
    // meanwhile.
    bool m_recentReading = false;
    bool m_recentAgain = false;
    bool m_resendAsked = false;
    // The refusal box open now: further refusals meanwhile are in the list, not in more boxes.
    QString m_refusedBoxText;
    // A bind not answered yet, and the pair being bound.
    bool m_binding = false;
    QString m_bindPlate;
    QString m_bindCard;
};

} // namespace vidstation

#endif // BINDINGPAGE_H
