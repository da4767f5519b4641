#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "Bridge.h"
#include "DatabaseCheck.h"
#include "IPv4Address.h"
#include "PingProbe.h"
#include "PlateKeyboard.h"
#include "ReaderPortList.h"
#include "SignKey.h"
#include "SqliteAssistant.h"
#include "TCPSocketHelper.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {
const QString kPlatePattern = QStringLiteral(
    "^[京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼使领A-Z]{1}[A-Z]{1}[A-Z0-9]{4}[A-Z0-9挂学警港澳]{1}$");
const QString kPortPattern = QStringLiteral(
    "^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$");

const QString kRed = QStringLiteral("background-color: rgb(255, 0, 0);");
const QString kGreen = QStringLiteral("background-color: rgb(0, 255, 0);");
const QString kYellow = QStringLiteral("background-color: rgb(255, 255, 0);");

QString setting(const QString &key)
{
    return m_SqliteAssistant ? m_SqliteAssistant->Select_SystemConfigInfo(key) : QString();
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
}

MainWindow::MainWindow(QWidget *parent, PingProbe *pingProbe, const LinkTimings &timings)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_Bridge(nullptr)
    , m_systemTime(nullptr)
    , m_EPCstatus(nullptr)
    , m_ServerStatus(nullptr)
    , m_OutboxStatus(nullptr)
    , m_WriteFault(nullptr)
    , m_SoftBreath(nullptr)
    , m_SoftBreath_s(0)
    , m_SoftBreath_m(0)
    , m_SoftBreath_h(0)
    , m_SoftBreath_d(0)
    , m_PingProbe(pingProbe)
{
    if (!m_PingProbe) {
        m_OwnPingProbe = std::make_unique<PingProbe>();
        m_PingProbe = m_OwnPingProbe.get();
    }
    ui->setupUi(this);

    m_Bridge = new Bridge(m_SqliteAssistant, timings);
    EPCUpDate();

    m_SoftBreath = new QTimer(this);
    m_systemTime = new QLabel;
    m_systemTime->setObjectName(QStringLiteral("m_systemTime"));
    m_EPCstatus = new QLabel;
    m_EPCstatus->setObjectName(QStringLiteral("m_EPCstatus"));
    m_EPCstatus->setText(QStringLiteral("射频读卡器状态"));
    m_EPCstatus->setStyleSheet(QStringLiteral("background-color: rgb(255, 0, 0);"));
    m_ServerStatus = new QLabel;
    m_ServerStatus->setObjectName(QStringLiteral("m_ServerStatus"));
    m_OutboxStatus = new QLabel;
    m_OutboxStatus->setObjectName(QStringLiteral("m_OutboxStatus"));
    m_WriteFault = new QLabel;
    m_WriteFault->setObjectName(QStringLiteral("m_WriteFault"));
    m_WriteFault->setStyleSheet(kRed);
    m_WriteFault->hide();
    ui->statusbar->addPermanentWidget(m_EPCstatus, 0);
    ui->statusbar->addPermanentWidget(m_ServerStatus, 0);
    ui->statusbar->addPermanentWidget(m_OutboxStatus, 0);
    ui->statusbar->addPermanentWidget(m_WriteFault, 0);
    ui->statusbar->addPermanentWidget(m_systemTime, 0);
    ShowServerStatus();
    connect(m_Bridge->serverLink(), &TCPSocketHelper::phaseChanged, this, &MainWindow::ShowServerStatus);
    connect(m_Bridge, &Bridge::SendOutboxStatusToWindow, this, &MainWindow::ShowOutboxStatus);
    connect(m_Bridge, &Bridge::SendOutboxWriteFaultToWindow, this, &MainWindow::ShowOutboxWriteFault);
    ShowOutboxStatus();
    m_SoftBreath->start(1000);
    connect(m_SoftBreath, &QTimer::timeout, this, &MainWindow::SoftBreathTick);

    PubClicked();
    SoftStart();
    Windowsinit();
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
                          % QStringLiteral("天:") % QString::number(m_SoftBreath_h)
                          % QStringLiteral("时:") % QString::number(m_SoftBreath_m)
                          % QStringLiteral("分:") % QString::number(m_SoftBreath_s)
                          % QStringLiteral("秒--"));
}

void MainWindow::SoftStart()
{
    qDebug().noquote() << QStringLiteral("软件启动时间:") % now();
    emit m_Bridge->SendToReadEPCControl_Connect();

    m_ServerIp = setting(ServerIP);
    m_ServerProt = setting(ServerProt);
    QtPing(m_ServerIp);
}

void MainWindow::SoftClose()
{
    qDebug().noquote() << QStringLiteral("软件关闭时间:") % now();
}

void MainWindow::QtPing(const QString &ip)
{
    // Answered later, so the window appears at once whatever the server does.
    connect(m_PingProbe, &PingProbe::finished, this, &MainWindow::ServerPinged);
    m_PingProbe->start(ip);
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
    if (!SignKey::isSet()) {
        m_ServerStatus->setText(QStringLiteral("未配置签名密钥"));
        m_ServerStatus->setStyleSheet(kRed);
    } else if (link->phase() == TCPSocketHelper::Phase::Connected) {
        m_ServerStatus->setText(QStringLiteral("服务器已连接"));
        m_ServerStatus->setStyleSheet(kGreen);
    } else if (link->phase() == TCPSocketHelper::Phase::Connecting && link->failedAttempts() == 0) {
        // Retries after a failed attempt stay red: the server is away, not on its way.
        m_ServerStatus->setText(QStringLiteral("正在连接服务器"));
        m_ServerStatus->setStyleSheet(kYellow);
    } else {
        m_ServerStatus->setText(QStringLiteral("服务器未连接"));
        m_ServerStatus->setStyleSheet(kRed);
    }
}

void MainWindow::EPCUpDate()
{
    connect(m_Bridge, &Bridge::SendToWindow, this, &MainWindow::ShowCard);
    connect(m_Bridge, &Bridge::SendReadEPCControlStyatusToWindow, this, &MainWindow::ShowReaderStatus);
    connect(m_Bridge, &Bridge::SendRefusedToWindow, this, &MainWindow::ShowBindingRefused);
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
    ui->widget_title->setFixedHeight(height() / 8);

    ui->groupBox->hide();
    ui->lineEdit_EPC->setReadOnly(true);
    ui->lineEdit_CarPlnum->setValidator(
        new QRegularExpressionValidator(QRegularExpression(kPlatePattern), ui->lineEdit_CarPlnum));
    auto *keyboard = new PlateKeyboard(ui->groupBox, ui->lineEdit_CarPlnum, width(), this);
    connect(ui->pbn_QuickInput, &QPushButton::clicked, keyboard, &PlateKeyboard::toggle);

    ui->lineEdit_serverIP->setValidator(
        new QRegularExpressionValidator(QRegularExpression(IPv4Address::pattern()), ui->lineEdit_serverIP));
    ui->lineEdit_serverPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(kPortPattern), ui->lineEdit_serverPort));

    ui->stackedWidget->setCurrentWidget(ui->page);
    FillSettingsPage();

    ui->lineEdit_EPC->setPlaceholderText(QStringLiteral("请将ID卡放到读卡器"));
    ui->lineEdit_CarPlnum->setPlaceholderText(QStringLiteral("请输入车牌号"));
}

void MainWindow::FillSettingsPage()
{
    QStringList bauds{QStringLiteral("1200"),  QStringLiteral("2400"),  QStringLiteral("4800"),
                      QStringLiteral("9600"),  QStringLiteral("14400"), QStringLiteral("19200"),
                      QStringLiteral("38400"), QStringLiteral("56000"), QStringLiteral("57600"),
                      QStringLiteral("115200")};
    // A stored speed the list lacks stays selectable, so saving another change keeps the reader working.
    if (!DataBase_ComBund.isEmpty() && !bauds.contains(DataBase_ComBund))
        bauds.append(DataBase_ComBund);
    const QStringList ports = ReaderPortList::build(ReaderPortList::presentPorts(), DataBase_ComName);
    ui->comboBox_baudRate->addItems(bauds);
    ui->comboBox_comName->addItems(ports);

    ui->lineEdit_serverIP->setText(DataBase_ServerIP);
    ui->lineEdit_serverPort->setText(DataBase_ServerProt);

    ui->comboBox_comName->setCurrentIndex(qMax(0, ports.indexOf(DataBase_ComName)));
    ui->comboBox_baudRate->setCurrentIndex(qMax(0, bauds.indexOf(DataBase_ComBund)));
}

void MainWindow::ShowCard(const QString &data)
{
    if (data.isEmpty()) {
        myHelper::PostMessageBoxError(QStringLiteral("PEC读取错误"));
        return;
    }
    ui->lineEdit_EPC->setText(data);
}

void MainWindow::ShowReaderStatus(bool ok)
{
    qDebug() << "win" << ok;
    if (ok) {
        m_EPCstatus->setStyleSheet(kGreen);
    } else {
        m_EPCstatus->setStyleSheet(kRed);
        myHelper::PostMessageBoxError(QStringLiteral("射频读卡器异常,请检查读卡器连接后重启软件"));
    }
}

void MainWindow::ShowBindingRefused()
{
    myHelper::PostMessageBoxInfo(QStringLiteral("数据发送失败,请重新发送"));
}

void MainWindow::ShowOutboxWriteFault(const QString &cause)
{
    m_WriteFault->setText(QStringLiteral("数据库写入失败: ") + cause);
    m_WriteFault->setVisible(!cause.isEmpty());
}

void MainWindow::ShowOutboxStatus()
{
    const BindingOutboxStats stats = m_Bridge->outboxStats();
    if (stats.pending == 0 && stats.refused == 0) {
        m_OutboxStatus->hide();
        return;
    }
    m_OutboxStatus->setText(QStringLiteral("待发送 %1").arg(stats.pending));
    const bool trouble = stats.refused > 0 || m_Bridge->outboxTroubled();
    m_OutboxStatus->setStyleSheet(trouble ? kRed : kYellow);
    QStringList tip;
    if (!stats.oldestPending.isEmpty())
        tip << QStringLiteral("最早待发送: %1").arg(stats.oldestPending);
    if (stats.refused > 0)
        tip << QStringLiteral("被拒绝: %1 条").arg(stats.refused);
    if (!stats.lastError.isEmpty())
        tip << QStringLiteral("最近错误: %1").arg(stats.lastError);
    m_OutboxStatus->setToolTip(trouble ? tip.join(QLatin1Char('\n')) : QString());
    m_OutboxStatus->show();
}

void MainWindow::BindClicked()
{
    const QString card = ui->lineEdit_EPC->text();
    const QString plate = ui->lineEdit_CarPlnum->text();
    if (card.isEmpty()) {
        myHelper::ShowMessageBoxError(QStringLiteral("请检查射频识别卡是否正常"));
        return;
    }
    if (plate.isEmpty()) {
        myHelper::ShowMessageBoxError(QStringLiteral("请输入车牌号"));
        return;
    }
    // Saved and queued in one transaction; the sender takes it from there, server or not.
    const long saved = m_SqliteAssistant ? m_SqliteAssistant->Insert_CarIDConfigInfoAndBindingOutbox(plate, card) : -1;
    if (saved == SqliteAssistant::BindingOutboxFull) {
        myHelper::ShowMessageBoxInfo(QStringLiteral("待发送绑定已满,请联系技术人员"));
        return;
    }
    if (saved != 0) {
        myHelper::ShowMessageBoxInfo(QStringLiteral("绑定失败"));
        return;
    }

    ui->lineEdit_EPC->clear();
    ui->lineEdit_CarPlnum->clear();
    ui->lineEdit_CarPlnum->setFocus();
    ui->groupBox->hide();
    m_Bridge->wakeOutbox();
}

void MainWindow::SaveClicked()
{
    const QString ip = ui->lineEdit_serverIP->text();
    const QString port = ui->lineEdit_serverPort->text();
    // The validator lets partial addresses through while typing; only a complete one is stored.
    if (!IPv4Address::isComplete(ip)) {
        myHelper::ShowMessageBoxError(QStringLiteral("请完善服务器IP"));
        return;
    }
    if (port.isEmpty()) {
        myHelper::ShowMessageBoxError(QStringLiteral("请完善服务器Prot"));
        return;
    }
    if (!m_SqliteAssistant)
        return;
    // One transaction: a failure (or a power cut) leaves the old four, never a mix.
    const long result = m_SqliteAssistant->Insert_SystemConfigInfos({
        {ServerIP, ip},
        {ServerProt, port},
        {ComName, ui->comboBox_comName->currentText()},
        {ComBund, ui->comboBox_baudRate->currentText()},
    });
    if (result == -1)
        myHelper::ShowMessageBoxError(QStringLiteral("配置保存失败: ")
                                      + DatabaseCheck::causeOf(m_SqliteAssistant->lastError()));
    if (result != 0)
        return;
    myHelper::ShowMessageBoxInfo(QStringLiteral("配置保存成功,软件将退出,请重新启动软件"));
    close();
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
    if (myHelper::ShowMessageBoxQuesion(question) == 1)
        event->accept();
    else
        event->ignore();
}
