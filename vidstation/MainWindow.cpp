#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "AppLog.h"
#include "BindConfirmation.h"
#include "Bridge.h"
#include "DatabaseWorker.h"
#include "IPv4Address.h"
#include "KioskWindow.h"
#include "PingProbe.h"
#include "PlateKeyboard.h"
#include "PlateRule.h"
#include "ReaderPortList.h"
#include "RecentBindings.h"
#include "SettingRules.h"
#include "SignKey.h"
#include "SqliteAssistant.h"
#include "StateBanner.h"
#include "TCPSocketHelper.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QBoxLayout>
#include <QComboBox>
#include <QDebug>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QStatusBar>
#include <QMenuBar>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Window heights from which the fields stand above the keyboard and the recent bindings beside it;
// below it the keyboard stands beside the fields, the only way its rows fit 600 pixels.
const int kTallFrom = 740;
// One pixel of padding less for the thicker border: the field keeps its size.
const QString kRefusedBorder =
    QStringLiteral("QLineEdit { border: 2px solid rgb(255, 0, 0); padding: 1px; }");
const QString kNewCard = QStringLiteral("QLineEdit { background-color: rgb(255, 255, 0); }");

QString now()
{
    return AppLog::stamp();
}

// A small note at the right end of a field, over its free room; the field's text keeps clear of it.
QLabel *addFieldNote(QLineEdit *field, const QString &name, const QString &colour)
{
    auto *note = new QLabel(field);
    note->setObjectName(name);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->setStyleSheet(
        QStringLiteral("QLabel { font-size: 11pt; color: %1; background: transparent; }").arg(colour));
    auto *layout = new QHBoxLayout(field);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->addStretch();
    layout->addWidget(note);
    note->hide();
    return note;
}

// The port an entry stands for: its name, which a link's shown text only begins with.
QString readerPortOf(const QComboBox *list)
{
    const QString value = list->currentData().toString();
    return value.isEmpty() ? list->currentText() : value;
}

void setFieldNote(QLineEdit *field, QLabel *note, const QString &text)
{
    note->setText(text);
    note->setVisible(!text.isEmpty());
    field->setTextMargins(0, 0, text.isEmpty() ? 0 : note->sizeHint().width() + 14, 0);
}
} // namespace

MainWindow::MainWindow(QWidget *parent, PingProbe *pingProbe, const LinkTimings &timings, bool kiosk)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_Bridge(nullptr)
    , m_systemTime(nullptr)
    , m_Banner(nullptr)
    , m_SoftBreath(nullptr)
    , m_SoftBreath_s(0)
    , m_SoftBreath_m(0)
    , m_SoftBreath_h(0)
    , m_SoftBreath_d(0)
    , m_PingProbe(pingProbe)
    , m_PlateRule(nullptr)
    , m_PlateHint(nullptr)
    , m_CardTime(nullptr)
    , m_CardHighlight(nullptr)
    , m_RebindAsked(false)
    , m_Feedback(nullptr)
    , m_Confirmation(nullptr)
    , m_Recent(nullptr)
    , m_RecentPoll(nullptr)
    , m_ResendAsked(false)
    , m_HistoryDayTimer(nullptr)
    , m_Kiosk(kiosk)
    , m_Keyboard(nullptr)
    , m_PageFiller(nullptr)
    , m_Scale(0)
    , m_Arrangement(-1)
{
    if (!m_PingProbe) {
        m_OwnPingProbe = std::make_unique<PingProbe>();
        m_PingProbe = m_OwnPingProbe.get();
    }
    ui->setupUi(this);

    m_Bridge = new Bridge(m_SqliteAssistant, timings);
    EPCUpDate();

    m_SoftBreath = new QTimer(this);
    // The running time is for the technician: small, on the settings page.
    m_systemTime = new QLabel(ui->page_2);
    m_systemTime->setObjectName(QStringLiteral("m_systemTime"));
    m_systemTime->setAlignment(Qt::AlignCenter);
    ui->verticalLayout_2->addWidget(m_systemTime);
    // The state under the pages, readable from a metre away, instead of the status bar's small labels.
    m_Banner = new StateBanner(ui->widget_main);
    ui->gridLayout_5->addWidget(m_Banner, 2, 0);
    ui->statusbar->hide();
    ui->menubar->hide();
    ShowServerStatus();
    if (!DataBase_WideFiles.isEmpty())
        SetFault(QStringLiteral("fileModes"),
            QStringLiteral("其他用户可读取：%1").arg(DataBase_WideFiles.join(QStringLiteral("，"))));
    connect(m_Bridge->serverLink(), &TCPSocketHelper::phaseChanged, this, &MainWindow::ShowServerStatus);
    connect(m_Bridge->serverLink(), &TCPSocketHelper::replySignatureStateChanged, this,
        &MainWindow::ShowServerStatus);
    connect(m_Bridge, &Bridge::SendOutboxStatusToWindow, this, &MainWindow::ShowOutboxStatus);
    connect(m_Bridge, &Bridge::SendOutboxWriteFaultToWindow, this, &MainWindow::ShowOutboxWriteFault);
    // Stays until the next start: files that vanish under a running station want a look.
    connect(m_Bridge, &Bridge::SendDatabaseLogRecoveredToWindow, this, [this](bool ok) {
        SetFault(QStringLiteral("databaseLog"),
            ok ? QStringLiteral("数据库日志文件被删除,已恢复")
               : QStringLiteral("数据库日志文件被删除,无法重新打开数据库"));
    });
    // Every change the sender makes to the outbox (and so to the history) is shown in the list.
    connect(m_Bridge, &Bridge::SendOutboxStatusToWindow, this, &MainWindow::ShowRecentBindings);
    connect(m_Bridge, &Bridge::SendRefusedToWindow, this, &MainWindow::ShowRefusedBinding);
    ShowOutboxStatus();
    if (DatabaseWorker *worker = m_Bridge->databaseWorker()) {
        connect(worker, &DatabaseWorker::SendBound, this,
            [this](quint64 id, long status, qint64 seq, const QString &cause) {
                if (id != m_BindRequest)
                    return;
                m_BindRequest = 0;
                ui->pbn_Bind->setEnabled(true);
                onBindSaved(status, seq, cause);
            });
        connect(worker, &DatabaseWorker::SendSettingsSaved, this,
            [this](quint64 id, long status, const QString &cause) {
                if (id != m_SettingsRequest)
                    return;
                m_SettingsRequest = 0;
                ui->pbn_sure->setEnabled(true);
                onSettingsSaved(status, cause);
            });
        connect(worker, &DatabaseWorker::SendHistoryRows, this,
            [this](quint64 id, long status, const QVector<BindingHistoryRow> &rows, const QString &cause) {
                if (id != m_RecentRequest)
                    return;
                m_RecentRequest = 0;
                onRecentRead(status, rows, cause);
                // Asked for again while this read ran: what changed since is read once more.
                if (m_RecentAgain) {
                    m_RecentAgain = false;
                    ShowRecentBindings();
                }
            });
        // The sender's own changes come by the same signal: only the resends asked here are answered.
        connect(worker, &DatabaseWorker::SendOutboxChanged, this,
            [this](quint64 id, long status, int changed, const QString &cause) {
                const auto request = m_ResendRequests.find(id);
                if (request == m_ResendRequests.end())
                    return;
                const qint64 seq = request.value();
                m_ResendRequests.erase(request);
                onResent(seq, status, changed, cause);
            });
        connect(
            worker, &DatabaseWorker::SendHistoryPruned, this, [this](quint64 id, long, int, const QString &) {
                if (id != m_PruneRequest)
                    return;
                m_PruneRequest = 0;
                // The list may have shown rows the pruning took away.
                ShowRecentBindings();
            });
    }
    m_SoftBreath->start(1000);
    connect(m_SoftBreath, &QTimer::timeout, this, &MainWindow::SoftBreathTick);

    PubClicked();
    SoftStart();
    Windowsinit();
    KioskWindow::apply(this, m_Kiosk);
    Rescale();
}

MainWindow::~MainWindow()
{
    delete ui;
    SoftClose();
    // Stops the reader's thread and drops the server connection in order, instead of leaving
    // them to the end of the process.
    delete m_Bridge;
}

void MainWindow::SoftBreathTick()
{
    ++m_SoftBreath_s;
    if (m_SoftBreath_s >= 60) {
        m_SoftBreath_s = 0;
        ++m_SoftBreath_m;
        if (m_SoftBreath_m >= 60) {
            m_SoftBreath_m = 0;
            ++m_SoftBreath_h;
        }
        if (m_SoftBreath_h > 23) {
            m_SoftBreath_h = 0;
            ++m_SoftBreath_d;
        }
    }
    m_systemTime->setText(QStringLiteral("系统累计运行时间--") % QString::number(m_SoftBreath_d)
        % QStringLiteral("天:") % QString::number(m_SoftBreath_h) % QStringLiteral("时:")
        % QString::number(m_SoftBreath_m) % QStringLiteral("分:") % QString::number(m_SoftBreath_s)
        % QStringLiteral("秒--"));
}

void MainWindow::setNoticeTimings(const NoticeTimings &timings)
{
    m_NoticeTimings = timings;
    m_CardHighlight->setInterval(timings.newCardHighlightMs);
    m_Confirmation->setDuration(timings.confirmationMs);
}

void MainWindow::SoftStart()
{
    qDebug().noquote() << QStringLiteral("软件启动时间:") % now();
    emit m_Bridge->SendToReadEPCControl_Connect();

    // The stored address, read by the worker; the reachability test starts with its answer.
    DatabaseWorker *worker = m_Bridge->databaseWorker();
    if (!worker) {
        QtPing(m_ServerIp);
        return;
    }
    worker->readSettings({ServerIP, ServerProt}, this, [this](const db::SettingsRead &read) {
        m_ServerIp = read.value(ServerIP);
        m_ServerProt = read.value(ServerProt);
        QtPing(m_ServerIp);
    });
}

void MainWindow::SoftClose()
{
    qDebug().noquote() << QStringLiteral("软件关闭时间:") % now();
}

void MainWindow::QtPing(const QString &ip)
{
    // Answered later, so the window appears at once whatever the server does.
    connect(m_PingProbe, &PingProbe::finished, this, &MainWindow::ServerPinged);
    m_PingProbe->start(ip, quint16(qBound(0L, m_ServerProt.toLong(), 65535L)));
}

void MainWindow::ServerPinged(bool answered)
{
    qDebug() << "QtPing(serIp):" << answered;
    m_PingProbe->disconnect(this);
    m_PingProbe = nullptr;
    if (!answered)
        myHelper::PostMessageBoxError(QStringLiteral("服务器IP:%1异常,请检查服务器连接").arg(m_ServerIp));
    // A server that missed its ping may still come up: the link keeps trying as after any loss.
    // The link reads the address part by part as decimal itself.
    if (IPv4Address::isComplete(m_ServerIp))
        emit m_Bridge->SendToTCPSocketHelper_Connect(m_ServerIp, m_ServerProt.toLong());
}

void MainWindow::ShowServerStatus()
{
    const TCPSocketHelper *link = m_Bridge->serverLink();
    const bool keySet = SignKey::isSet();
    SetFault(
        QStringLiteral("signKey"), keySet ? QString() : QStringLiteral("未配置签名密钥,不能向服务器发送"));
    SetFault(QStringLiteral("replySignature"),
        link->replySignatureBad() ? QStringLiteral("服务器回复签名错误") : QString());
    if (keySet && link->phase() == TCPSocketHelper::Phase::Connected) {
        m_ServerDownSince = QDateTime();
        m_Banner->setServerState(StateBanner::ServerState::Connected);
    } else if (keySet && link->phase() == TCPSocketHelper::Phase::Connecting && link->failedAttempts() == 0
        && !m_ServerDownSince.isValid()) {
        m_Banner->setServerState(StateBanner::ServerState::Connecting);
    } else if (link->phase() == TCPSocketHelper::Phase::Closed && !m_ServerDownSince.isValid()) {
        // Not tried (yet): no address, no key, or the start has not asked for it.
        m_Banner->setServerState(StateBanner::ServerState::Disconnected);
    } else {
        // Retries after a failed attempt stay "not connected": the server is away, not on its way.
        // The time is that of the first failure, not of the latest retry.
        if (!m_ServerDownSince.isValid())
            m_ServerDownSince = QDateTime::currentDateTime();
        m_Banner->setServerState(StateBanner::ServerState::Disconnected, m_ServerDownSince);
    }
}

void MainWindow::SetFault(const QString &source, const QString &text)
{
    if (text.isEmpty())
        m_Faults.remove(source);
    else
        m_Faults.insert(source, text);
    m_Banner->setFault(QStringList(m_Faults.values()).join(QLatin1Char('\n')));
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Rescale();
}

void MainWindow::Rescale()
{
    if (!m_Keyboard || !m_Feedback)
        return;
    // Sizes are stated for 800 x 600; larger windows get larger controls, but by less than the
    // window grows, so that ten recent bindings fit beside the keyboard from 1024 x 768 on.
    const qreal scale = myHelper::PageScale(this);
    const int arrangement = height() >= kTallFrom ? 1 : 0;
    if (m_Recent)
        m_Recent->setVisibleRows(height() >= 768 ? RecentBindings::MaxRows : 3);
    if (arrangement != m_Arrangement) {
        ArrangePage(arrangement == 1);
        m_Scale = 0; // the spacings differ between the arrangements
    }
    if (qFuzzyCompare(scale, m_Scale))
        return;
    m_Scale = scale;
    const auto px = [scale](int pixels) { return qRound(pixels * scale); };
    const auto pt = [scale](int points) { return QString::number(points * scale, 'f', 1); };

    // A font, not a sheet: a sheet's font would override the banner's own larger one.
    ui->centralwidget->setStyleSheet(QString());
    ui->centralwidget->setFont(QFont(QStringLiteral("Microsoft YaHei UI"), qRound(12 * scale)));
    // The labels' column is as wide as their texts in the font of the moment (over 50 pixels).
    for (QLabel *label : {ui->label, ui->label_3})
        label->setMinimumWidth(0);
    // As high as their text needs and no higher, whatever room the page has (the refused border's
    // sheet keeps the size).
    for (QWidget *control :
        {static_cast<QWidget *>(ui->lineEdit_EPC), static_cast<QWidget *>(ui->lineEdit_CarPlnum),
            static_cast<QWidget *>(ui->pbn_Bind), static_cast<QWidget *>(ui->pbn_QuickInput)}) {
        QSizePolicy policy = control->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Fixed);
        // The buttons keep their width too; the fields take the column's width, whatever a note in
        // them or a text beside them asks for, so that the column never changes while the page works.
        policy.setHorizontalPolicy(
            qobject_cast<QPushButton *>(control) ? QSizePolicy::Fixed : QSizePolicy::Ignored);
        control->setSizePolicy(policy);
    }
    ui->widget_title->setStyleSheet(QStringLiteral("QLabel{color: rgb(255, 255, 255);font: %1pt;}"
                                                   "QPushButton{min-height: %2px;min-width: %3px;}")
                                        .arg(pt(18))
                                        .arg(px(40))
                                        .arg(px(100)));
    ui->widget_title->setFixedHeight(px(40));
    ui->horizontalLayout_4->setContentsMargins(px(8), 0, px(8), 0);

    // The bind button is the page's largest: at least 120 x 60 and 16 pixels clear of the others.
    // Widgets with a sheet take their font from it, not from their parent: every sheet names one.
    // By name: what else the page holds (the confirmation, the recent bindings) keeps its own fonts.
    ui->page->setStyleSheet(
        QStringLiteral("#label, #label_3, #pbn_QuickInput{font: %8pt \"Microsoft YaHei UI\";}"
                       "QLineEdit{font: %1pt;min-height: %2px;}"
                       // A card number is short and read, not typed: its field's smaller letters
                       // leave room for the whole request to present the card.
                       "QLineEdit#lineEdit_EPC{font: %9pt;}"
                       "QPushButton#pbn_Bind{font: bold %3pt;min-width: %4px;min-height: %5px;}"
                       "QPushButton#pbn_QuickInput{min-width: %6px;min-height: %7px;}")
            .arg(pt(22))
            .arg(px(60))
            .arg(pt(20))
            .arg(px(150))
            .arg(px(72))
            .arg(px(100))
            .arg(px(48))
            .arg(pt(12))
            .arg(pt(16)));
    // Room for the longest plate in the fields' own font.
    ui->lineEdit_CarPlnum->ensurePolished();
    const int plateWidth =
        QFontMetrics(ui->lineEdit_CarPlnum->font()).horizontalAdvance(QStringLiteral("京A12345D")) + px(24);
    ui->lineEdit_CarPlnum->setMinimumWidth(plateWidth);
    ui->lineEdit_EPC->setMinimumWidth(plateWidth);
    // A set width: a pressed or focused look must not make the largest button change its size.
    ui->pbn_Bind->ensurePolished();
    ui->pbn_Bind->setFixedWidth(px(160));
    ui->gridLayout_2->setContentsMargins(px(4), px(4), px(4), px(4));
    ui->gridLayout_2->setHorizontalSpacing(px(16));
    ui->gridLayout_2->setVerticalSpacing(px(16));
    ui->gridLayout_Fields->setHorizontalSpacing(px(16));
    // Above the keyboard "绑定" stands beside both fields, which may then be closer to each other.
    ui->gridLayout_Fields->setVerticalSpacing(px(m_Arrangement == 1 ? 8 : 16));
    ui->horizontalSpacer_Buttons->changeSize(px(16), 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    ui->horizontalLayout_Buttons->invalidate();

    // Plate keys at least 48 pixels high with 6-pixel gaps.
    const int gap = px(6);
    // The keys are the box: no frame or title line to take rows from the page.
    ui->groupBox->setStyleSheet(
        QStringLiteral("QGroupBox{font: %2pt \"Microsoft YaHei UI\";border: none;"
                       "margin: 0px;padding: 0px;}"
                       "QGroupBox::title{color: transparent;}"
                       "QPushButton{font: %1pt \"Microsoft YaHei UI\"; padding: 0px;}")
            .arg(pt(14))
            .arg(pt(12)));
    const QList<QHBoxLayout *> rows = ui->groupBox->findChildren<QHBoxLayout *>();
    for (QHBoxLayout *row : rows)
        row->setSpacing(gap);
    ui->gridLayout_6->setSpacing(gap);
    ui->gridLayout_6->setContentsMargins(0, 0, 0, 0);
    m_KeyboardColumn->setSpacing(px(16));
    m_Keyboard->setKeySize(QSize(px(42), px(48)));

    // Settings: every control at least 44 pixels high.
    ui->page_2->setStyleSheet(QStringLiteral("QLabel, QLineEdit, QComboBox, QPushButton, QGroupBox{"
                                             "font: %4pt \"Microsoft YaHei UI\";}"
                                             "QLineEdit, QComboBox{min-height: %1px;}"
                                             "QPushButton{min-height: %1px;min-width: %2px;}"
                                             "QLabel#m_systemTime{font: %3pt;color: rgb(90, 90, 90);}")
                                  .arg(px(44))
                                  .arg(px(120))
                                  .arg(pt(10))
                                  .arg(pt(12)));
    ui->verticalLayout_2->setSpacing(px(20));
}

void MainWindow::ArrangePage(bool tall)
{
    m_Arrangement = tall ? 1 : 0;
    QGridLayout *page = ui->gridLayout_2;
    QGridLayout *fields = ui->gridLayout_Fields;
    QHBoxLayout *buttons = ui->horizontalLayout_Buttons;
    QVBoxLayout *feedback = ui->layout_Feedback;
    if (!m_PageFiller)
        m_PageFiller = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    if (!m_KeyboardColumn)
        m_KeyboardColumn = new QVBoxLayout;
    QVBoxLayout *feedbackLines = static_cast<QVBoxLayout *>(m_Feedback->layout());

    // Take everything out, then put it back in the arrangement for this shape.
    buttons->removeWidget(ui->pbn_QuickInput);
    buttons->removeWidget(ui->pbn_Bind);
    fields->removeWidget(ui->pbn_QuickInput);
    fields->removeWidget(ui->pbn_Bind);
    fields->removeItem(buttons);
    buttons->setParent(nullptr);
    page->removeItem(fields);
    fields->setParent(nullptr);
    page->removeItem(feedback);
    feedback->setParent(nullptr);
    page->removeWidget(ui->groupBox);
    page->removeItem(m_PageFiller);
    while (QLayoutItem *item = m_KeyboardColumn->takeAt(0))
        delete item; // the item only, not its widget
    feedbackLines->removeWidget(m_Confirmation);
    page->removeItem(m_KeyboardColumn);
    m_KeyboardColumn->setParent(nullptr);

    if (tall) {
        // The fields and bind above the keyboard; beside both, from the top, the confirmation and the
        // recent bindings, which then have the page's height for ten rows.
        fields->addWidget(ui->pbn_QuickInput, 1, 2);
        fields->addWidget(ui->pbn_Bind, 0, 3, 2, 1);
        fields->addLayout(buttons, 2, 0, 1, 4); // empty, kept for the other arrangement
        feedbackLines->insertWidget(0, m_Confirmation);
        page->addLayout(fields, 0, 0);
        page->addWidget(ui->groupBox, 1, 0, Qt::AlignTop);
        page->addLayout(feedback, 0, 1, 2, 1, Qt::AlignTop);
        page->addItem(m_PageFiller, 2, 0, 1, 2);
    } else {
        // The keyboard on the left with the confirmation under it; the fields, bind and the recent
        // bindings beside them. The page's bottom stays free for a fault line in the banner.
        buttons->insertWidget(0, ui->pbn_QuickInput);
        buttons->addWidget(ui->pbn_Bind);
        fields->addLayout(buttons, 2, 0, 1, 2);
        m_KeyboardColumn->addWidget(ui->groupBox);
        m_KeyboardColumn->addWidget(m_Confirmation);
        m_KeyboardColumn->addStretch(1);
        page->addLayout(m_KeyboardColumn, 0, 0, 3, 1);
        page->addLayout(fields, 0, 1);
        page->addLayout(feedback, 1, 1);
        page->addItem(m_PageFiller, 2, 1);
    }
    page->setColumnStretch(0, 0);
    page->setColumnStretch(1, 1);
    page->setRowStretch(0, 0);
    page->setRowStretch(1, 0);
    page->setRowStretch(2, 1);
    page->invalidate();
}

void MainWindow::EPCUpDate()
{
    connect(m_Bridge, &Bridge::SendToWindow, this, &MainWindow::ShowCard);
    connect(m_Bridge, &Bridge::SendReadEPCControlStyatusToWindow, this, &MainWindow::ShowReaderStatus);
}

void MainWindow::PubClicked()
{
    connect(ui->pbn_Bind, &QPushButton::clicked, this, &MainWindow::BindClicked);
    connect(ui->pbn_config, &QPushButton::clicked, this,
        [this] { ui->stackedWidget->setCurrentWidget(ui->page_2); });
    connect(ui->pbn_cancel, &QPushButton::clicked, this, [this] {
        ui->pbn_config->hide();
        ui->stackedWidget->setCurrentWidget(ui->page);
    });
    connect(ui->pbn_sure, &QPushButton::clicked, this, &MainWindow::SaveClicked);
}

void MainWindow::Windowsinit()
{
    setWindowTitle(QStringLiteral("Velmora矿产车辆ID管理"));
    ui->lab_title->installEventFilter(this);
    ui->pbn_config->hide();

    // The keyboard keeps its place while hidden, so opening or closing it moves nothing.
    QSizePolicy keyboardPolicy = ui->groupBox->sizePolicy();
    keyboardPolicy.setRetainSizeWhenHidden(true);
    ui->groupBox->setSizePolicy(keyboardPolicy);
    ui->groupBox->hide();
    ui->lineEdit_EPC->setReadOnly(true);
    // One rule for what may be typed, what the keyboard offers and what is bound.
    m_PlateRule = new PlateRule(ui->lineEdit_CarPlnum);
    ui->lineEdit_CarPlnum->setValidator(m_PlateRule);
    m_PlateHint = addFieldNote(
        ui->lineEdit_CarPlnum, QStringLiteral("lab_PlateHint"), QStringLiteral("rgb(220, 0, 0)"));
    m_CardTime =
        addFieldNote(ui->lineEdit_EPC, QStringLiteral("lab_CardTime"), QStringLiteral("rgb(90, 90, 90)"));
    m_CardHighlight = new QTimer(this);
    m_CardHighlight->setObjectName(QStringLiteral("m_CardHighlight"));
    m_CardHighlight->setSingleShot(true);
    m_CardHighlight->setInterval(m_NoticeTimings.newCardHighlightMs);
    connect(m_CardHighlight, &QTimer::timeout, this, [this] { ui->lineEdit_EPC->setStyleSheet(QString()); });
    connect(ui->lineEdit_CarPlnum, &QLineEdit::inputRejected, this, [this] {
        ShowRefused(ui->lineEdit_CarPlnum);
        ShowPlateHint(m_PlateRule->lastRefusal());
    });
    connect(ui->lineEdit_CarPlnum, &QLineEdit::textChanged, this, [this] { ShowPlateHint(QString()); });
    m_Keyboard = new PlateKeyboard(ui->groupBox, ui->lineEdit_CarPlnum, width(), this);
    connect(ui->pbn_QuickInput, &QPushButton::clicked, m_Keyboard, &PlateKeyboard::toggle);
    if (m_Kiosk) {
        // No physical keyboard at a kiosk: the plate keyboard is always there.
        ui->groupBox->show();
        ui->pbn_QuickInput->hide();
    }

    // What each bind did and the last bindings, in the one place the page gives them.
    m_Feedback = new QWidget(ui->page);
    m_Feedback->setObjectName(QStringLiteral("widget_Feedback"));
    auto *feedback = new QVBoxLayout(m_Feedback);
    feedback->setContentsMargins(0, 0, 0, 0);
    m_Confirmation = new BindConfirmation(m_Feedback);
    m_Confirmation->setDuration(m_NoticeTimings.confirmationMs);
    m_Recent = new RecentBindings(m_Feedback);
    m_Recent->setVisibleRows(height() >= 768 ? RecentBindings::MaxRows : 3);
    feedback->addWidget(m_Confirmation);
    feedback->addWidget(m_Recent);
    ui->layout_Feedback->addWidget(m_Feedback);
    connect(m_Recent, &RecentBindings::refusedRowTouched, this,
        [this](qint64 seq, const QString &plate) { AskResend(seq, plate); });
    m_RecentPoll = new QTimer(this);
    m_RecentPoll->setObjectName(QStringLiteral("m_RecentPoll"));
    m_RecentPoll->setSingleShot(true);
    m_RecentPoll->setInterval(RecentPollMs);
    connect(m_RecentPoll, &QTimer::timeout, this, &MainWindow::ShowRecentBindings);
    ShowRecentBindings();
    // The start has pruned the history; from now on each day change does.
    m_HistoryDay = QDate::currentDate();
    m_HistoryDayTimer = new QTimer(this);
    m_HistoryDayTimer->setObjectName(QStringLiteral("m_HistoryDayTimer"));
    m_HistoryDayTimer->setSingleShot(true);
    // A coarse timer may be minutes late over an hour.
    m_HistoryDayTimer->setTimerType(Qt::PreciseTimer);
    connect(m_HistoryDayTimer, &QTimer::timeout, this, [this] {
        if (QDate::currentDate() != m_HistoryDay)
            HistoryDayChange();
        else
            ArmHistoryDayChange();
    });
    ArmHistoryDayChange();

    ui->lineEdit_serverIP->setValidator(
        new QRegularExpressionValidator(QRegularExpression(IPv4Address::pattern()), ui->lineEdit_serverIP));
    ui->lineEdit_serverPort->setValidator(new QRegularExpressionValidator(
        QRegularExpression(SettingRules::portPattern()), ui->lineEdit_serverPort));
    connect(ui->lineEdit_serverIP, &QLineEdit::inputRejected, this,
        [this] { ShowRefused(ui->lineEdit_serverIP); });
    connect(ui->lineEdit_serverPort, &QLineEdit::inputRejected, this,
        [this] { ShowRefused(ui->lineEdit_serverPort); });

    ui->stackedWidget->setCurrentWidget(ui->page);
    FillSettingsPage();
    AddStationCodeField();

    ui->lineEdit_EPC->setPlaceholderText(QStringLiteral("请将ID卡放到读卡器"));
    ui->lineEdit_CarPlnum->setPlaceholderText(QStringLiteral("请输入车牌号"));
}

void MainWindow::FillSettingsPage()
{
    QStringList bauds = SettingRules::baudRates();
    // A stored speed the list lacks stays selectable, so saving another change keeps the reader working.
    if (!DataBase_ComBund.isEmpty() && !bauds.contains(DataBase_ComBund))
        bauds.append(DataBase_ComBund);
    const QStringList ports =
        ReaderPortList::build(ReaderPortList::presentPorts(), DataBase_ComName, ReaderPortList::byIdPorts());
    ui->comboBox_baudRate->addItems(bauds);
    // A link is shown with the device it points to; the name itself is what is saved.
    for (const QString &port : ports)
        ui->comboBox_comName->addItem(ReaderPortList::shown(port), port);

    ui->lineEdit_serverIP->setText(DataBase_ServerIP);
    ui->lineEdit_serverPort->setText(DataBase_ServerProt);

    ui->comboBox_comName->setCurrentIndex(qMax(0, ports.indexOf(DataBase_ComName)));
    ui->comboBox_baudRate->setCurrentIndex(qMax(0, bauds.indexOf(DataBase_ComBund)));
}

void MainWindow::AddStationCodeField()
{
    auto *label = new QLabel(QStringLiteral("站点编号:"), ui->groupBox_2);
    label->setObjectName(QStringLiteral("lab_stationCode"));
    auto *field = new QLineEdit(DataBase_StationCode, ui->groupBox_2);
    field->setObjectName(QStringLiteral("lineEdit_stationCode"));
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    field->setToolTip(QStringLiteral("用 stationdb set StationCode 设置"));
    label->setBuddy(field);
    // Below the server's address and port, whatever layout the group has.
    QLayout *layout = ui->groupBox_2->layout();
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1, 1, qMax(1, grid->columnCount() - 1));
    } else if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        form->addRow(label, field);
    } else if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        auto *row = new QHBoxLayout;
        row->addWidget(label);
        row->addWidget(field, 1);
        box->addLayout(row);
    } else {
        auto *grid = new QGridLayout(ui->groupBox_2);
        grid->addWidget(label, 0, 0);
        grid->addWidget(field, 0, 1);
    }
}

void MainWindow::ShowCard(const QString &data)
{
    if (data.isEmpty()) {
        myHelper::PostMessageBoxError(QStringLiteral("PEC读取错误"));
        return;
    }
    QLineEdit *card = ui->lineEdit_EPC;
    // Another card while a plate is being typed: the operator must see that the number changed.
    const bool replaced =
        !card->text().isEmpty() && card->text() != data && !ui->lineEdit_CarPlnum->text().isEmpty();
    card->setText(data);
    setFieldNote(card, m_CardTime,
        QStringLiteral("读取于 ") % QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    if (replaced) {
        card->setStyleSheet(kNewCard);
        m_CardHighlight->start();
    }
}

void MainWindow::ShowRefused(QLineEdit *field)
{
    auto *timer = field->findChild<QTimer *>(QStringLiteral("refusedBorder"), Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(field);
        timer->setObjectName(QStringLiteral("refusedBorder"));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, field, [field] { field->setStyleSheet(QString()); });
    }
    field->setStyleSheet(kRefusedBorder);
    timer->start(m_NoticeTimings.refusedBorderMs);
}

void MainWindow::ShowPlateHint(const QString &text)
{
    setFieldNote(ui->lineEdit_CarPlnum, m_PlateHint, text);
}

void MainWindow::ShowReaderStatus(bool ok)
{
    qDebug() << "win" << ok;
    m_Banner->setReaderOk(ok);
    // The station opens the reader again by itself when it comes back.
    if (!ok)
        myHelper::PostMessageBoxError(QStringLiteral("射频读卡器异常,请检查读卡器连接,正在自动重连"));
}

void MainWindow::ShowRefusedBinding(const QString &plate, const QString &card)
{
    // Runs inside the link's reply handler: the box opens later, from the event loop.
    const QString text =
        QStringLiteral("数据发送失败,请重新发送\n%1 (卡 %2) 被服务器拒绝,可在最近绑定中重新发送")
            .arg(plate, card);
    if (!m_RefusedBoxText.isEmpty() && myHelper::isPostedMessageBoxOpen(m_RefusedBoxText)) {
        qDebug().noquote() << "refusal box already open, repeat dropped:" << plate << card;
        return;
    }
    m_RefusedBoxText = text;
    myHelper::PostMessageBoxError(text);
}

void MainWindow::ShowRecentBindings()
{
    DatabaseWorker *worker = m_Bridge->databaseWorker();
    if (!m_Recent || !worker)
        return;
    // One read at a time: a burst of the sender's changes costs one read more, not one each.
    if (m_RecentRequest != 0) {
        m_RecentAgain = true;
        return;
    }
    m_RecentRequest = worker->latestHistory(RecentBindings::MaxRows);
}

void MainWindow::onRecentRead(long status, const QVector<BindingHistoryRow> &rows, const QString &cause)
{
    if (status != 0) {
        // The list keeps what it showed and is read again shortly.
        if (!m_RecentReadFailed)
            qDebug().noquote() << now() << "recent bindings cannot be read:" << cause;
        m_RecentReadFailed = true;
        m_RecentPoll->start();
        return;
    }
    m_RecentReadFailed = false;
    m_Recent->setRows(rows);
    for (const BindingHistoryRow &row : rows) {
        if (row.seq != m_Confirmation->seq())
            continue;
        if (row.state == QLatin1String("sent"))
            m_Confirmation->showSent(row.seq);
        else if (row.state == QLatin1String("refused"))
            m_Confirmation->showRefused(row.seq);
    }
    // The sender's signals tell of its own changes; the poll also sees those of a technician's stationdb.
    if (m_Recent->hasPending() || m_Confirmation->isWaiting())
        m_RecentPoll->start();
    else
        m_RecentPoll->stop();
}

void MainWindow::AskResend(qint64 seq, const QString &plate)
{
    if (m_ResendAsked)
        return;
    m_ResendAsked = true;
    // Opened from the event loop, after the touch's handler has returned.
    myHelper::PostMessageBoxQuesion(QStringLiteral("重新发送 %1?").arg(plate), QStringLiteral("重新发送"),
        QStringLiteral("取消"), this, [this, seq](bool resend) {
            m_ResendAsked = false;
            if (resend)
                Resend(seq);
        });
}

void MainWindow::Resend(qint64 seq)
{
    // Back to pending as a technician's requeue puts it; the write may wait for another program's lock.
    DatabaseWorker *worker = m_Bridge->databaseWorker();
    if (!worker) {
        onResent(seq, -1, 0, QString());
        return;
    }
    m_ResendRequests.insert(worker->requeue(seq), seq);
}

void MainWindow::onResent(qint64 seq, long status, int changed, const QString &cause)
{
    if (status != 0) {
        qDebug().noquote() << now() << "binding" << seq << "cannot be requeued:" << cause;
        myHelper::PostMessageBoxError(
            cause.isEmpty() ? QStringLiteral("重新发送失败") : QStringLiteral("重新发送失败: ") + cause);
        return;
    }
    qDebug().noquote() << now() << "binding" << seq << "requeued by the operator"
                       << (changed ? "" : "(no longer in the outbox)");
    m_Bridge->wakeOutbox();
    ShowRecentBindings();
}

void MainWindow::HistoryDayChange()
{
    m_HistoryDay = QDate::currentDate();
    // The list is read again once the pruning is answered; the next day change is armed meanwhile.
    if (DatabaseWorker *worker = m_Bridge->databaseWorker())
        m_PruneRequest = worker->pruneHistory();
    ArmHistoryDayChange();
}

void MainWindow::ArmHistoryDayChange()
{
    const QDateTime current = QDateTime::currentDateTime();
    const QDateTime midnight(current.date().addDays(1), QTime(0, 0));
    // A second past midnight, and looked at again at least hourly so that a clock set forward counts too.
    const qint64 ms = qBound<qint64>(1000, current.msecsTo(midnight) + 1000, 3600 * 1000);
    m_HistoryDayTimer->start(int(ms));
}

void MainWindow::ShowOutboxWriteFault(const QString &cause)
{
    SetFault(
        QStringLiteral("database"), cause.isEmpty() ? QString() : QStringLiteral("数据库写入失败: ") + cause);
}

void MainWindow::ShowOutboxStatus()
{
    // Pending first; refused ones show when nothing waits any more (the recent list names them).
    const BindingOutboxStats stats = m_Bridge->outboxStats();
    m_Banner->setPending(stats.pending, stats.refused, m_Bridge->outboxTroubled());
}

void MainWindow::BindClicked()
{
    if (m_RebindAsked || m_BindRequest != 0)
        return;
    const QString card = ui->lineEdit_EPC->text();
    const QString plate = ui->lineEdit_CarPlnum->text();
    if (card.isEmpty()) {
        myHelper::ShowMessageBoxError(QStringLiteral("请检查射频识别卡是否正常"), this);
        return;
    }
    if (plate.isEmpty()) {
        myHelper::ShowMessageBoxError(QStringLiteral("请输入车牌号"), this);
        return;
    }
    // A beginning such as 京A12 is another vehicle's plate or none: said beside the field.
    if (!PlateRule::isComplete(plate)) {
        ShowRefused(ui->lineEdit_CarPlnum);
        ShowPlateHint(QStringLiteral("车牌号不完整"));
        return;
    }
    DatabaseWorker *worker = m_Bridge->databaseWorker();
    if (!worker) {
        myHelper::ShowMessageBoxError(QStringLiteral("绑定失败"), this);
        return;
    }
    // The plate keeps one row: binding it anew replaces its card, so that is asked first. Clicks
    // meanwhile are ignored, as while the question is open.
    m_RebindAsked = true;
    ui->pbn_Bind->setEnabled(false);
    worker->lookupBinding(plate, card, this, [this, plate, card](const db::BindingLookup &lookup) {
        m_RebindAsked = false;
        ui->pbn_Bind->setEnabled(true);
        if (lookup.status != 0) {
            myHelper::ShowMessageBoxError(QStringLiteral("绑定失败: ") + lookup.cause, this);
            return;
        }
        QStringList cardPlates = lookup.cardPlates;
        cardPlates.removeAll(plate);
        const bool otherCard = !lookup.plateCard.isEmpty() && lookup.plateCard != card;
        if (otherCard || !cardPlates.isEmpty()) {
            AskRebind(plate, card, otherCard ? lookup.plateCard : QString(), cardPlates);
            return;
        }
        SaveBinding(plate, card);
    });
}

void MainWindow::AskRebind(
    const QString &plate, const QString &card, const QString &plateCard, const QStringList &cardPlates)
{
    QStringList lines;
    const QString plates = cardPlates.join(QStringLiteral(", "));
    if (!plateCard.isEmpty()) {
        lines << QStringLiteral("车牌 %1 已绑定卡 %2, 改为 %3?").arg(plate, plateCard, card);
        if (!cardPlates.isEmpty())
            lines << QStringLiteral("卡 %1 已绑定 %2").arg(card, plates);
    } else {
        lines << QStringLiteral("卡 %1 已绑定 %2, 改绑到 %3?").arg(card, plates, plate);
    }
    m_RebindAsked = true;
    // Opened from the event loop, after this click's handler has returned.
    myHelper::PostMessageBoxQuesion(lines.join(QLatin1Char('\n')), QStringLiteral("改绑"),
        QStringLiteral("取消"), this, [this, plate, card](bool rebind) {
            m_RebindAsked = false;
            if (rebind)
                SaveBinding(plate, card);
        });
}

void MainWindow::SaveBinding(const QString &plate, const QString &card)
{
    // Saved and queued in one transaction by the worker; the sender takes it from there, server or not.
    DatabaseWorker *worker = m_Bridge->databaseWorker();
    if (!worker) {
        onBindSaved(-1, 0, QString());
        return;
    }
    m_BindPlate = plate;
    m_BindCard = card;
    // One bind at a time: a second click while the disk works would bind twice.
    ui->pbn_Bind->setEnabled(false);
    m_BindRequest = worker->bind(plate, card);
}

void MainWindow::onBindSaved(long status, qint64 seq, const QString &cause)
{
    Q_UNUSED(seq)
    const QString plate = m_BindPlate;
    const QString card = m_BindCard;
    if (status == SqliteAssistant::BindingOutboxFull) {
        myHelper::ShowMessageBoxError(QStringLiteral("待发送绑定已满,请联系技术人员"), this);
        return;
    }
    if (status != 0) {
        myHelper::ShowMessageBoxError(
            cause.isEmpty() ? QStringLiteral("绑定失败") : QStringLiteral("绑定失败: ") + cause, this);
        return;
    }

    // A card read while the question was open, or while the bind was committed, stays for the next binding.
    if (ui->lineEdit_EPC->text() == card) {
        ui->lineEdit_EPC->clear();
        setFieldNote(ui->lineEdit_EPC, m_CardTime, QString());
        m_CardHighlight->stop();
        ui->lineEdit_EPC->setStyleSheet(QString());
    }
    if (ui->lineEdit_CarPlnum->text() == plate)
        ui->lineEdit_CarPlnum->clear();
    // The keyboard stays open for the next vehicle.
    ui->lineEdit_CarPlnum->setFocus();
    m_Confirmation->showSaved(seq, plate, card);
    m_Bridge->wakeOutbox();
    ShowRecentBindings();
}

void MainWindow::SaveClicked()
{
    const QString ip = ui->lineEdit_serverIP->text();
    const QString port = ui->lineEdit_serverPort->text();
    // The validator lets partial addresses through while typing; only a complete one is stored.
    if (!SettingRules::isValid(ServerIP, ip)) {
        myHelper::ShowMessageBoxError(QStringLiteral("请完善服务器IP"), this);
        return;
    }
    // A port the validator let through unfinished, or one stored before (0, 65536), is not saved.
    if (!SettingRules::isValid(ServerProt, port)) {
        myHelper::ShowMessageBoxError(QStringLiteral("请完善服务器Prot"), this);
        return;
    }
    DatabaseWorker *worker = m_Bridge->databaseWorker();
    if (!worker || m_SettingsRequest != 0)
        return;
    // One transaction: a failure (or a power cut) leaves the old four, never a mix.
    ui->pbn_sure->setEnabled(false);
    m_SavingSettings =
        QStringList {ip, port, readerPortOf(ui->comboBox_comName), ui->comboBox_baudRate->currentText()};
    m_SettingsRequest = worker->saveSettings({
        {ServerIP, m_SavingSettings.at(0)},
        {ServerProt, m_SavingSettings.at(1)},
        {ComName, m_SavingSettings.at(2)},
        {ComBund, m_SavingSettings.at(3)},
    });
}

void MainWindow::onSettingsSaved(long status, const QString &cause)
{
    if (status == -1)
        myHelper::ShowMessageBoxError(QStringLiteral("配置保存失败: ") + cause, this);
    if (status != 0)
        return;
    ApplySettings(
        m_SavingSettings.at(0), m_SavingSettings.at(1), m_SavingSettings.at(2), m_SavingSettings.at(3));
    // After this handler: the links go on while the box waits.
    myHelper::PostMessageBoxInfo(QStringLiteral("配置保存成功,已生效"));
}

void MainWindow::ApplySettings(
    const QString &ip, const QString &port, const QString &comName, const QString &baud)
{
    DataBase_ServerIP = ip;
    DataBase_ServerProt = port;
    const bool serverChanged = ip != m_ServerIp || port.toLong() != m_ServerProt.toLong();
    const bool readerChanged = comName != DataBase_ComName || baud != DataBase_ComBund;
    DataBase_ComName = comName;
    DataBase_ComBund = baud;
    if (serverChanged) {
        qDebug().noquote() << QStringLiteral("服务器设置已更改:")
                           << m_ServerIp + QLatin1Char(':') + m_ServerProt << "->"
                           << ip + QLatin1Char(':') + port;
        m_ServerIp = ip;
        m_ServerProt = port;
        // While the start's reachability test runs, its answer connects to the new server.
        if (!m_PingProbe)
            m_Bridge->reconnectServer(ip, port.toLong());
    }
    if (readerChanged)
        m_Bridge->reopenReader(comName, baud.toLong());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lab_title) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            ui->pbn_config->show();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            ui->pbn_config->hide();
            return true;
        }
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    const int pending = m_Bridge->outboxStatsNow().pending;
    QString question = QStringLiteral("确定要关闭了吗?");
    if (pending > 0)
        question = QStringLiteral("还有 %1 条绑定未发送,下次启动后自动发送\n").arg(pending) % question;
    if (myHelper::ShowMessageBoxQuesion(question, this) == 1)
        event->accept();
    else
        event->ignore();
}
