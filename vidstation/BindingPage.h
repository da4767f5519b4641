#ifndef BINDINGPAGE_H
#define BINDINGPAGE_H

#include "FieldNotice.h"

#include <QString>
#include <QStringList>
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

namespace Ui {
class MainWindow;
}

// The binding page (the form's "page"): the card and plate fields, the plate keyboard, the bind flow
// with its rebinding question, the line saying what the last bind did and the recent bindings with
// their resend. Its widgets are the main window's form; it asks the station core (the lookup, the
// bind, the resend) and shows the core's model of the recent bindings, never the worker or the links.
class BindingPage : public QWidget
{
    Q_OBJECT

public:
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
    // The operator touched "绑定".
    void bindClicked();

signals:
    // A read of the recent bindings was answered and shown (or failed).
    void recentBindingsRead();

private:
    // The core's read of the recent bindings answered: the confirmation says what became of its binding.
    void onRecentRead(bool ok);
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
