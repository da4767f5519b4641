#include "LoginDlg.h"
#include "ui_LoginDlg.h"

#include "MainWindow.h"
#include "PasswordHash.h"
#include "SettingKeys.h"
#include "SqliteAssistant.h"
#include "globalsettings.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QTimer>

LoginDlg::LoginDlg(QWidget *parent)
    : QDialog(parent)
    , m_MainWindow(nullptr)
    , ui(new Ui::LoginDlg)
    , lab_tip(nullptr)
    , timer_tip(nullptr)
{
    ui->setupUi(this);
    m_MainWindow = new MainWindow(nullptr);

    lab_tip = new QLabel(this);
    lab_tip->setObjectName(QStringLiteral("lab_tip"));
    timer_tip = new QTimer(this);
    lab_tip->setSizeIncrement(200, 20);
    connect(timer_tip, &QTimer::timeout, this, [this] {
        timer_tip->stop();
        lab_tip->close();
    });
    connect(ui->pbn_close, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->pbn_login, &QPushButton::clicked, this, [this] {
        if (LoginJudgment()) {
            m_MainWindow->show();
            close();
        }
    });
    setWindowTitle(QStringLiteral("用户登陆"));
    LoadStyleSheet();
    InitGui();
}

LoginDlg::~LoginDlg()
{
    delete ui;
    delete m_MainWindow;
}

void LoginDlg::LoadStyleSheet()
{
    QFile file(QStringLiteral(":/image/Login_Dialog.qss"));
    QString sheet;
    if (file.open(QIODevice::ReadOnly)) {
        sheet = QString::fromUtf8(file.readAll());
        file.close();
    }
    setStyleSheet(sheet);
}

void LoginDlg::InitGui()
{
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->lab_title->setText(QStringLiteral("用户登陆"));
    ui->lab_name->setText(QStringLiteral("车辆ID管理系统"));
    ui->lineEdit_user->setFocus();
}

bool LoginDlg::LoginJudgment()
{
    lab_tip->setStyleSheet(QStringLiteral(
        "QLabel{background: transparent;border: 1px solid transparent;color:rgb(255,0,0);"
        "font-weight: bold;font: 25 10pt Microsoft YaHei;padding: 1px;}"));
    lab_tip->move(width() / 2 - 90, height() - ui->pbn_login->height());

    const QString name = ui->lineEdit_user->text();
    const QString password = ui->lineEdit_pwd->text();

    const QString stored = m_SqliteAssistant
        ? m_SqliteAssistant->Select_SystemConfigInfo(SettingKeys::LoginPassword)
        : QString();
    bool passwordOk = false;
    if (stored.isEmpty())
        qDebug() << "LoginJudgment: no LoginPassword is configured, so no login can succeed";
    else if (!PasswordHash::isHashText(stored))
        qDebug() << "LoginJudgment: LoginPassword is not a password hash (set it with stationdb set-password),"
                    " so no login can succeed";
    else
        passwordOk = PasswordHash::verify(password, stored);

    if (name == QLatin1String("admin") && passwordOk)
        return true;
    if (name == QLatin1String("root") && passwordOk) {
        close();
        return false;
    }
    if (name == QLatin1String("admin")) {
        ShowTip(QStringLiteral("密码错误，请重新输入"));
        ui->lineEdit_pwd->clear();
        ui->lineEdit_pwd->setFocus();
    } else if (passwordOk) {
        ShowTip(QStringLiteral("用户名错误，请重新输入"));
        ui->lineEdit_user->clear();
        ui->lineEdit_user->setFocus();
    } else {
        ShowTip(QStringLiteral("用户名和密码错误，请重新输入"));
        ui->lineEdit_pwd->clear();
        ui->lineEdit_user->clear();
        ui->lineEdit_user->setFocus();
    }
    return false;
}

void LoginDlg::ShowTip(const QString &text)
{
    lab_tip->setText(text);
    lab_tip->adjustSize();
    lab_tip->show();
    timer_tip->start(2000);
}
