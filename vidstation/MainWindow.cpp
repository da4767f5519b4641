#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "AppLog.h"
#include "BindingPage.h"
#include "Bridge.h"
#include "IPv4Address.h"
#include "KioskWindow.h"
#include "PageScaler.h"
#include "PingProbe.h"
#include "RunningTimeCounter.h"
#include "SettingsPage.h"
#include "SignKey.h"
#include "StateBanner.h"
#include "StationCore.h"
#include "TCPSocketHelper.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QLabel>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStringBuilder>

namespace vidstation {

using station::StationCore;

namespace {
QString now()
{
    return AppLog::stamp();
}
} // namespace

MainWindow::MainWindow(
    std::unique_ptr<station::StationCore> core, QWidget *parent, PingProbe *pingProbe, bool kiosk)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_core(std::move(core))
    , m_Bridge(nullptr)
    , m_Banner(nullptr)
    , m_bindingPage(nullptr)
    , m_settingsPage(nullptr)
    , m_runningTime(nullptr)
    , m_scaler(nullptr)
    , m_PingProbe(pingProbe)
    , m_Kiosk(kiosk)
{
    if (!m_PingProbe) {
        m_OwnPingProbe = std::make_unique<PingProbe>();
        m_PingProbe = m_OwnPingProbe.get();
    }
    ui->setupUi(this);
    m_bindingPage = ui->page;
    m_settingsPage = ui->page_2;
    m_settingsPage->setKiosk(kiosk);

    m_Bridge = new Bridge(m_core.get(), this);
    EPCUpDate();

    m_runningTime = new RunningTimeCounter(this);
    connect(m_runningTime, &RunningTimeCounter::textChanged, m_settingsPage, &SettingsPage::showRunningTime);
    // The state under the pages, readable from a metre away, instead of the status bar's small labels.
    m_Banner = new StateBanner(ui->widget_main);
    ui->gridLayout_5->addWidget(m_Banner, 2, 0);
    ui->statusbar->hide();
    ui->menubar->hide();
    ShowServerStatus();
    if (!DataBase_WideFiles.isEmpty())
        SetFault(QStringLiteral("fileModes"),
            QStringLiteral("其他用户可读取：%1").arg(DataBase_WideFiles.join(QStringLiteral("，"))));
    connect(m_core.get(), &StationCore::serverChanged, this, &MainWindow::ShowServerStatus);
    connect(m_core->serverLink(), &TCPSocketHelper::replySignatureStateChanged, this,
        &MainWindow::ShowServerStatus);
    connect(m_core.get(), &StationCore::outboxChanged, this, &MainWindow::ShowOutboxStatus);
    connect(m_core.get(), &StationCore::writeFaultChanged, this, &MainWindow::ShowOutboxWriteFault);
    // Stays until the next start: files that vanish under a running station want a look.
    connect(m_core.get(), &StationCore::databaseLogRecovered, this, [this](bool ok) {
        SetFault(QStringLiteral("databaseLog"),
            ok ? QStringLiteral("数据库日志文件被删除，已恢复")
               : QStringLiteral("数据库日志文件被删除，无法重新打开数据库"));
    });
    ShowOutboxStatus();

    m_scaler = new PageScaler(ui, m_bindingPage, this);
    PubClicked();
    SoftStart();
    Windowsinit();
    KioskWindow::apply(this, m_Kiosk);
    m_scaler->rescale();
}

MainWindow::~MainWindow()
{
    delete ui;
    SoftClose();
    // Stops the reader's thread and drops the server connection in order, instead of leaving
    // them to the end of the process.
    m_core.reset();
}

void MainWindow::SoftBreathTick()
{
    m_runningTime->tick();
}

void MainWindow::setNoticeTimings(const NoticeTimings &timings)
{
    m_bindingPage->setNoticeTimings(timings);
}

void MainWindow::SoftStart()
{
    qDebug().noquote() << QStringLiteral("软件启动时间:") % now();
    emit m_Bridge->SendToReadEPCControl_Connect();

    // The stored address, read through the core; the reachability test starts with its answer.
    if (!m_core->hasDatabase()) {
        QtPing(m_ServerIp);
        return;
    }
    m_core->readSettings({ServerIP, ServerProt}, this, [this](const db::SettingsRead &read) {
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
        myHelper::PostMessageBoxError(QStringLiteral("服务器IP：%1异常，请检查服务器连接").arg(m_ServerIp));
    // A server that missed its ping may still come up: the link keeps trying as after any loss.
    // The link reads the address part by part as decimal itself.
    if (IPv4Address::isComplete(m_ServerIp))
        emit m_Bridge->SendToTCPSocketHelper_Connect(m_ServerIp, m_ServerProt.toLong());
}

void MainWindow::ShowServerStatus()
{
    const TCPSocketHelper *link = m_core->serverLink();
    const bool keySet = SignKey::isSet();
    SetFault(
        QStringLiteral("signKey"), keySet ? QString() : QStringLiteral("未配置签名密钥，不能向服务器发送"));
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
    if (m_scaler)
        m_scaler->rescale();
}

void MainWindow::EPCUpDate()
{
    connect(m_Bridge, &Bridge::SendToWindow, m_bindingPage, &BindingPage::showCard);
    connect(m_Bridge, &Bridge::SendReadEPCControlStyatusToWindow, this, &MainWindow::ShowReaderStatus);
}

void MainWindow::PubClicked()
{
    connect(ui->pbn_Bind, &QPushButton::clicked, m_bindingPage, &BindingPage::bindClicked);
    connect(ui->pbn_config, &QPushButton::clicked, this,
        [this] { ui->stackedWidget->setCurrentWidget(ui->page_2); });
    connect(ui->pbn_cancel, &QPushButton::clicked, m_settingsPage, &SettingsPage::leave);
    connect(ui->pbn_sure, &QPushButton::clicked, m_settingsPage, &SettingsPage::saveClicked);
    connect(m_settingsPage, &SettingsPage::settingsSaved, this, &MainWindow::ApplySettings);
}

void MainWindow::Windowsinit()
{
    setWindowTitle(QStringLiteral("Velmora矿产车辆ID管理"));
    ui->lab_title->installEventFilter(this);
    // "ID" in the same font as the Chinese around it.
    ui->lab_title->setFont(QFont(myHelper::ChineseFontFamily()));
    ui->pbn_config->hide();

    m_bindingPage->setUp(ui, m_core.get(), m_Kiosk);

    m_settingsPage->setUp(ui, m_core.get());
    ui->stackedWidget->setCurrentWidget(ui->page);
}

void MainWindow::ShowReaderStatus(bool ok)
{
    qDebug() << "win" << ok;
    m_Banner->setReaderOk(ok);
    // The station opens the reader again by itself when it comes back.
    if (!ok)
        myHelper::PostMessageBoxError(QStringLiteral("射频读卡器异常，请检查读卡器连接，正在自动重连"));
}

void MainWindow::ShowOutboxWriteFault(const QString &cause)
{
    SetFault(
        QStringLiteral("database"), cause.isEmpty() ? QString() : QStringLiteral("数据库写入失败：") + cause);
}

void MainWindow::ShowOutboxStatus()
{
    // Pending first; refused ones show when nothing waits any more (the recent list names them).
    const BindingOutboxStats stats = m_core->outboxStats();
    m_Banner->setPending(stats.pending, stats.refused, m_core->outboxTroubled());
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
            m_core->connectServer(ip, port.toLong());
    }
    if (readerChanged)
        m_core->openReader(comName, baud.toLong());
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
    if (m_Kiosk) {
        // No question a passer-by could answer.
        event->ignore();
        emit closeRequested();
        return;
    }
    const int pending = m_core->outboxStatsNow().pending;
    QString question = QStringLiteral("确定要关闭了吗？");
    if (pending > 0)
        question = QStringLiteral("还有 %1 条绑定未发送，下次启动后自动发送\n").arg(pending) % question;
    if (myHelper::ShowMessageBoxQuesion(question, this, QStringLiteral("退出")) == 1)
        event->accept();
    else
        event->ignore();
}

} // namespace vidstation
