/*
 * Shows the card number the reader reports and turns the operator's two actions into signals on
 * the Bridge. Binding needs a card, a plate and a signing key; registering needs only the key. A
 * request that lacks one ends with a debug message and sends nothing.
 */
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "Bridge.h"
#include "SignKey.h"

#include <QDebug>

namespace tagbinder {

MainWindow::MainWindow(const ToolSettings &settings, QWidget *parent)
    : QMainWindow(parent)
    , m_Settings(settings)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    m_Bridge = new Bridge(m_Settings.serverIP, m_Settings.serverPort);
    connect(ui->pbn_sure, &QPushButton::clicked, this, &MainWindow::bindRequest);
    connect(ui->actionRegister, &QAction::triggered, this, &MainWindow::registerRequest);
    ReadWindow_init();
    Updata_ui();
}

MainWindow::~MainWindow()
{
    // The Bridge goes first: its SendToWindow is connected to a lambda that writes into ui.
    delete m_Bridge;
    delete ui;
}

void MainWindow::ReadWindow_init()
{
    setWindowTitle(QStringLiteral("车辆ID绑定"));
    // Taken once from the height at construction, so the fields don't grow with the window; a
    // height of 400 gives 100 each.
    ui->lineEdit_EPC->setFixedHeight(height() / 4);
    ui->lineEdit_carPlnum->setFixedHeight(height() / 4);
    ui->lineEdit_EPC->setPlaceholderText(QStringLiteral("请将车辆识别卡放入识别区"));
    ui->lineEdit_carPlnum->setPlaceholderText(QStringLiteral("请输入要绑定的车牌号"));
    // Blocks typing only; setText() still fills in the card number.
    ui->lineEdit_EPC->setReadOnly(true);
    emit m_Bridge->SendToReadEPCControl_Start_Read(m_Settings.comName, m_Settings.baudRate);
}

void MainWindow::Updata_ui()
{
    connect(m_Bridge, &Bridge::SendToWindow, this,
        [this](int data) { ui->lineEdit_EPC->setText(QString::number(data)); });
}

void MainWindow::bindRequest()
{
    if (ui->lineEdit_EPC->text().isEmpty()) {
        qDebug() << "请检查识别卡";
        return;
    }
    if (ui->lineEdit_carPlnum->text().isEmpty()) {
        qDebug() << "请检查输入的车牌信息";
        return;
    }
    if (!SignKey::isSet()) {
        qDebug() << "没有签名密钥 SignKey（tagbinder.ini），不发送绑定";
        return;
    }
    emit m_Bridge->SendToTCPSocketHelperBinding(ui->lineEdit_EPC->text(), ui->lineEdit_carPlnum->text());
}

void MainWindow::registerRequest()
{
    if (!SignKey::isSet()) {
        qDebug() << "没有签名密钥 SignKey（tagbinder.ini），不连接服务器，也不注册";
        return;
    }
    // Both signals go to the same helper, so it gets the connect request ahead of the
    // registration.
    emit m_Bridge->SendToTCPSocketHelperConnect();
    emit m_Bridge->SendToTCPSocketHelperRegister();
}

} // namespace tagbinder
