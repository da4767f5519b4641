#include "BindingPage.h"
#include "ui_MainWindow.h"

#include "AppLog.h"
#include "BindConfirmation.h"
#include "PlateKeyboard.h"
#include "PlateRule.h"
#include "RecentBindings.h"
#include "RecentBindingsModel.h"
#include "RecentHistory.h"
#include "SqliteAssistant.h"
#include "StationCore.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QSizePolicy>
#include <QStringBuilder>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace vidstation {

namespace {
const QString kNewCard = QStringLiteral("QLineEdit { background-color: rgb(255, 255, 0); }");

QString now()
{
    return AppLog::stamp();
}
} // namespace

BindingPage::BindingPage(QWidget *parent)
    : QWidget(parent)
{ }

void BindingPage::setUp(Ui::MainWindow *ui, station::StationCore *core, bool kiosk)
{
    m_ui = ui;
    m_core = core;
    connect(m_core, &station::StationCore::bindingRefused, this, &BindingPage::showRefusedBinding);
    // The keyboard keeps its place while hidden, so opening or closing it moves nothing.
    QSizePolicy keyboardPolicy = ui->groupBox->sizePolicy();
    keyboardPolicy.setRetainSizeWhenHidden(true);
    ui->groupBox->setSizePolicy(keyboardPolicy);
    ui->groupBox->hide();
    ui->lineEdit_EPC->setReadOnly(true);
    // One rule for what may be typed, what the keyboard offers and what is bound.
    m_plateRule = new PlateRule(ui->lineEdit_CarPlnum);
    ui->lineEdit_CarPlnum->setValidator(m_plateRule);
    m_plateHint = FieldNotice::addNote(
        ui->lineEdit_CarPlnum, QStringLiteral("lab_PlateHint"), QStringLiteral("rgb(220, 0, 0)"));
    m_cardTime = FieldNotice::addNote(
        ui->lineEdit_EPC, QStringLiteral("lab_CardTime"), QStringLiteral("rgb(90, 90, 90)"));
    m_cardHighlight = new QTimer(this);
    m_cardHighlight->setObjectName(QStringLiteral("m_CardHighlight"));
    m_cardHighlight->setSingleShot(true);
    m_cardHighlight->setInterval(m_noticeTimings.newCardHighlightMs);
    connect(
        m_cardHighlight, &QTimer::timeout, this, [this] { m_ui->lineEdit_EPC->setStyleSheet(QString()); });
    // Every keystroke and paste stays as typed; a text that cannot become a plate says why, in red.
    connect(ui->lineEdit_CarPlnum, &QLineEdit::textChanged, this,
        [this](const QString &text) { showPlateHint(PlateRule::refusal(text)); });
    m_keyboard = new PlateKeyboard(ui->groupBox, ui->lineEdit_CarPlnum, window()->width(), this);
    connect(ui->pbn_QuickInput, &QPushButton::clicked, m_keyboard, &PlateKeyboard::toggle);
    if (kiosk) {
        // No physical keyboard at a kiosk: the plate keyboard is always there.
        ui->groupBox->show();
        ui->pbn_QuickInput->hide();
    }

    // What each bind did and the last bindings, in the one place the page gives them.
    m_feedback = new QWidget(this);
    m_feedback->setObjectName(QStringLiteral("widget_Feedback"));
    auto *feedback = new QVBoxLayout(m_feedback);
    feedback->setContentsMargins(0, 0, 0, 0);
    m_confirmation = new BindConfirmation(m_feedback);
    m_confirmation->setDuration(m_noticeTimings.confirmationMs);
    m_recent = new RecentBindings(m_feedback);
    // The list shows the core's model, which the core keeps read; it reads on while a row shown waits.
    station::RecentHistory *history = m_core->recentHistory();
    m_recent->setModel(history->model());
    connect(m_recent, &RecentBindings::visibleRowsChanged, history, &station::RecentHistory::setShownRows);
    m_recent->setVisibleRows(window()->height() >= 768 ? RecentBindings::MaxRows : 3);
    history->setShownRows(m_recent->visibleRows());
    connect(history, &station::RecentHistory::historyRead, this, &BindingPage::onRecentRead);
    // While the line waits for the server the list is read on; once it is gone it no longer waits.
    connect(m_confirmation, &BindConfirmation::expired, history, [history] { history->follow(0); });
    feedback->addWidget(m_confirmation);
    feedback->addWidget(m_recent);
    ui->layout_Feedback->addWidget(m_feedback);
    connect(m_recent, &RecentBindings::refusedRowTouched, this,
        [this](qint64 seq, const QString &plate) { askResend(seq, plate); });
    history->refresh();

    ui->lineEdit_EPC->setPlaceholderText(QStringLiteral("请将ID卡放到读卡器"));
    ui->lineEdit_CarPlnum->setPlaceholderText(QStringLiteral("请输入车牌号"));
}

void BindingPage::setNoticeTimings(const NoticeTimings &timings)
{
    m_noticeTimings = timings;
    m_cardHighlight->setInterval(timings.newCardHighlightMs);
    m_confirmation->setDuration(timings.confirmationMs);
}

void BindingPage::showCard(const QString &card)
{
    if (card.isEmpty()) {
        myHelper::PostMessageBoxError(QStringLiteral("PEC读取错误"));
        return;
    }
    QLineEdit *field = m_ui->lineEdit_EPC;
    // Another card while a plate is being typed: the operator must see that the number changed.
    const bool replaced =
        !field->text().isEmpty() && field->text() != card && !m_ui->lineEdit_CarPlnum->text().isEmpty();
    field->setText(card);
    FieldNotice::setNote(field, m_cardTime,
        QStringLiteral("读取于 ") % QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    if (replaced) {
        field->setStyleSheet(kNewCard);
        m_cardHighlight->start();
    }
}

void BindingPage::showPlateHint(const QString &text)
{
    FieldNotice::refuse(m_ui->lineEdit_CarPlnum, m_plateHint, text);
}

void BindingPage::showRefusedBinding(const QString &plate, const QString &card)
{
    // Runs inside the link's reply handler: the box opens later, from the event loop.
    const QString text =
        QStringLiteral("数据发送失败，请重新发送\n%1（卡 %2）被服务器拒绝，可在最近绑定中重新发送")
            .arg(plate, card);
    if (!m_refusedBoxText.isEmpty() && myHelper::isPostedMessageBoxOpen(m_refusedBoxText)) {
        qDebug().noquote() << "refusal box already open, repeat dropped:" << plate << card;
        return;
    }
    m_refusedBoxText = text;
    myHelper::PostMessageBoxError(text);
}

void BindingPage::onRecentRead(bool ok)
{
    if (ok) {
        for (const BindingHistoryRow &row : m_core->recentHistory()->model()->rows()) {
            if (row.seq != m_confirmation->seq())
                continue;
            if (row.stateKind() == db::BindingState::Sent)
                m_confirmation->showSent(row.seq);
            else if (row.stateKind() == db::BindingState::Refused)
                m_confirmation->showRefused(row.seq);
        }
    }
    emit recentBindingsRead();
}

void BindingPage::askResend(qint64 seq, const QString &plate)
{
    if (m_resendAsked)
        return;
    m_resendAsked = true;
    // Opened from the event loop, after the touch's handler has returned.
    myHelper::PostMessageBoxQuesion(QStringLiteral("重新发送 %1？").arg(plate), QStringLiteral("重新发送"),
        QStringLiteral("取消"), this, [this, seq](bool again) {
            m_resendAsked = false;
            if (again)
                resend(seq);
        });
}

void BindingPage::resend(qint64 seq)
{
    // Back to pending as a technician's requeue puts it; the write may wait for another program's lock.
    m_core->resend(seq, this, [this, seq](long status, int changed, const QString &cause) {
        onResent(seq, status, changed, cause);
    });
}

void BindingPage::onResent(qint64 seq, long status, int changed, const QString &cause)
{
    if (status != 0) {
        qDebug().noquote() << now() << "binding" << seq << "cannot be requeued:" << cause;
        myHelper::PostMessageBoxError(
            cause.isEmpty() ? QStringLiteral("重新发送失败") : QStringLiteral("重新发送失败：") + cause);
        return;
    }
    qDebug().noquote() << now() << "binding" << seq << "requeued by the operator"
                       << (changed ? "" : "(no longer in the outbox)");
}

void BindingPage::bindClicked()
{
    if (m_rebindAsked || m_binding)
        return;
    const QString card = m_ui->lineEdit_EPC->text();
    const QString plate = m_ui->lineEdit_CarPlnum->text();
    if (card.isEmpty()) {
        myHelper::ShowMessageBoxError(QStringLiteral("请检查射频识别卡是否正常"), window());
        return;
    }
    if (plate.isEmpty()) {
        myHelper::ShowMessageBoxError(QStringLiteral("请输入车牌号"), window());
        return;
    }
    // A beginning such as 京A12 is another vehicle's plate or none, and what cannot become a plate is
    // bound as nothing else: said in the field and on the line that tells what the bind did.
    if (!PlateRule::isComplete(plate)) {
        QString reason = PlateRule::refusal(plate);
        if (reason.isEmpty())
            reason = QStringLiteral("车牌号不完整");
        showPlateHint(reason);
        m_confirmation->showNotBound(reason);
        m_core->recentHistory()->follow(0);
        return;
    }
    if (!m_core->hasDatabase()) {
        myHelper::ShowMessageBoxError(QStringLiteral("绑定失败"), window());
        return;
    }
    // The plate keeps one row: binding it anew replaces its card, so that is asked first. Clicks
    // meanwhile are ignored, as while the question is open.
    m_rebindAsked = true;
    m_ui->pbn_Bind->setEnabled(false);
    m_core->lookupBinding(plate, card, this, [this, plate, card](const db::BindingLookup &lookup) {
        m_rebindAsked = false;
        m_ui->pbn_Bind->setEnabled(true);
        if (lookup.status != 0) {
            myHelper::ShowMessageBoxError(QStringLiteral("绑定失败：") + lookup.cause, window());
            return;
        }
        QStringList cardPlates = lookup.cardPlates;
        cardPlates.removeAll(plate);
        const bool otherCard = !lookup.plateCard.isEmpty() && lookup.plateCard != card;
        if (otherCard || !cardPlates.isEmpty()) {
            askRebind(plate, card, otherCard ? lookup.plateCard : QString(), cardPlates);
            return;
        }
        saveBinding(plate, card);
    });
}

void BindingPage::askRebind(
    const QString &plate, const QString &card, const QString &plateCard, const QStringList &cardPlates)
{
    QStringList lines;
    const QString plates = cardPlates.join(QStringLiteral("、"));
    if (!plateCard.isEmpty()) {
        lines << QStringLiteral("车牌 %1 已绑定卡 %2，改为 %3？").arg(plate, plateCard, card);
        if (!cardPlates.isEmpty())
            lines << QStringLiteral("卡 %1 已绑定 %2").arg(card, plates);
    } else {
        lines << QStringLiteral("卡 %1 已绑定 %2，改绑到 %3？").arg(card, plates, plate);
    }
    m_rebindAsked = true;
    // Opened from the event loop, after this click's handler has returned.
    myHelper::PostMessageBoxQuesion(lines.join(QLatin1Char('\n')), QStringLiteral("改绑"),
        QStringLiteral("取消"), this, [this, plate, card](bool rebind) {
            m_rebindAsked = false;
            if (rebind)
                saveBinding(plate, card);
        });
}

void BindingPage::saveBinding(const QString &plate, const QString &card)
{
    // Saved and queued in one transaction by the worker; the sender takes it from there, server or not.
    m_bindPlate = plate;
    m_bindCard = card;
    // One bind at a time: a second click while the disk works would bind twice.
    m_ui->pbn_Bind->setEnabled(false);
    m_binding = true;
    m_core->bind(plate, card, this, [this](long status, qint64 seq, const QString &cause) {
        m_binding = false;
        m_ui->pbn_Bind->setEnabled(true);
        onBindSaved(status, seq, cause);
    });
}

void BindingPage::onBindSaved(long status, qint64 seq, const QString &cause)
{
    const QString plate = m_bindPlate;
    const QString card = m_bindCard;
    if (status == SqliteAssistant::BindingOutboxFull) {
        myHelper::ShowMessageBoxError(QStringLiteral("待发送绑定已满，请联系技术人员"), window());
        return;
    }
    if (status != 0) {
        myHelper::ShowMessageBoxError(
            cause.isEmpty() ? QStringLiteral("绑定失败") : QStringLiteral("绑定失败：") + cause, window());
        return;
    }

    // A card read while the question was open, or while the bind was committed, stays for the next binding.
    if (m_ui->lineEdit_EPC->text() == card) {
        m_ui->lineEdit_EPC->clear();
        FieldNotice::setNote(m_ui->lineEdit_EPC, m_cardTime, QString());
        m_cardHighlight->stop();
        m_ui->lineEdit_EPC->setStyleSheet(QString());
    }
    if (m_ui->lineEdit_CarPlnum->text() == plate)
        m_ui->lineEdit_CarPlnum->clear();
    // The keyboard stays open for the next vehicle.
    m_ui->lineEdit_CarPlnum->setFocus();
    m_confirmation->showSaved(seq, plate, card);
    // The core reads the list again now; it reads on until this binding is sent or refused.
    m_core->recentHistory()->follow(seq);
}

} // namespace vidstation
