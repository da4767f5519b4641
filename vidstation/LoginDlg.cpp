#include "LoginDlg.h"
#include "ui_LoginDlg.h"

#include "MainWindow.h"
#include "PasswordHash.h"
#include "SettingKeys.h"
#include "SqliteAssistant.h"
#include "globalsettings.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {
std::function<qint64()> &throttleClock()
{
    static std::function<qint64()> clock;
    return clock;
}

const QString kWrongTip = QStringLiteral("用户名或密码错误");
} // namespace

void LoginDlg::setClock(std::function<qint64()> clock)
{
    throttleClock() = std::move(clock);
}

LoginDlg::LoginDlg(QWidget *parent)
    : QDialog(parent)
    , m_MainWindow(nullptr)
    , ui(new Ui::LoginDlg)
    , lab_tip(nullptr)
    , timer_tip(nullptr)
    , timer_wait(nullptr)
    , m_Throttle(throttleClock())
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
    // Counts the wait down on the tip while wrong passwords keep the login shut.
    timer_wait = new QTimer(this);
    timer_wait->setInterval(1000);
    connect(timer_wait, &QTimer::timeout, this, &LoginDlg::ShowWait);
    connect(ui->pbn_close, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->pbn_login, &QPushButton::clicked, this, &LoginDlg::LoginJudgment);
    setWindowTitle(QStringLiteral("用户登陆"));
    LoadStyleSheet();
    InitGui();
}

LoginDlg::~LoginDlg()
{
    if (m_Check) {
        // Its result is no longer wanted; the hash itself takes well under a second.
        m_Check->disconnect(this);
        m_Check->wait();
        delete m_Check;
    }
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

void LoginDlg::LoginJudgment()
{
    // One check at a time: clicks while the hash runs are ignored.
    if (m_Check)
        return;
    lab_tip->setStyleSheet(
        QStringLiteral("QLabel{background: transparent;border: 1px solid transparent;color:rgb(255,0,0);"
                       "font-weight: bold;font: 25 10pt Microsoft YaHei;padding: 1px;}"));
    lab_tip->move(width() / 2 - 90, height() - ui->pbn_login->height());

    if (m_Throttle.remainingMs() > 0) {
        qDebug() << "LoginJudgment: a try during the wait after" << LoginThrottle::MaxFailures
                 << "wrong passwords, not checked";
        ShowWait();
        return;
    }

    const QString name = ui->lineEdit_user->text();
    const QString password = ui->lineEdit_pwd->text();

    const QString stored = m_SqliteAssistant
        ? m_SqliteAssistant->Select_SystemConfigInfo(SettingKeys::LoginPassword)
        : QString();
    if (stored.isEmpty()) {
        qDebug() << "LoginJudgment: no LoginPassword is configured, so no login can succeed";
        Judge(name, false);
        return;
    }
    if (!PasswordHash::isHashText(stored)) {
        qDebug()
            << "LoginJudgment: LoginPassword is not a password hash (set it with stationdb set-password),"
               " so no login can succeed";
        Judge(name, false);
        return;
    }

    // The hash takes tens of milliseconds by design: off the GUI thread, so the window stays live.
    auto verdict = std::make_shared<bool>(false);
    m_Check =
        QThread::create([verdict, password, stored] { *verdict = PasswordHash::verify(password, stored); });
    connect(m_Check, &QThread::finished, this, [this, verdict, name] {
        m_Check->deleteLater();
        m_Check = nullptr;
        ui->pbn_login->setEnabled(true);
        Judge(name, *verdict);
    });
    ui->pbn_login->setEnabled(false);
    timer_tip->stop();
    lab_tip->setText(QStringLiteral("正在验证..."));
    lab_tip->adjustSize();
    lab_tip->show();
    m_Check->start();
}

void LoginDlg::Judge(const QString &name, bool passwordOk)
{
    if (name == QLatin1String("admin") && passwordOk) {
        m_Throttle.succeeded();
        lab_tip->close();
        m_MainWindow->show();
        close();
        emit loginChecked(true);
        return;
    }
    if (name == QLatin1String("root") && passwordOk) {
        m_Throttle.succeeded();
        close();
        emit loginChecked(false);
        return;
    }
    // The name only, never the password; the tip does not tell which of the two was wrong.
    const bool waiting = m_Throttle.failed();
    qDebug().noquote() << QStringLiteral("LoginJudgment: login failed for user \"%1\" at %2 (%3 in a row)")
                              .arg(name,
                                  QDateTime::currentDateTime().toString(
                                      QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                              .arg(m_Throttle.failuresInARow());
    ui->lineEdit_pwd->clear();
    if (name.isEmpty())
        ui->lineEdit_user->setFocus();
    else
        ui->lineEdit_pwd->setFocus();
    if (waiting) {
        qDebug() << "LoginJudgment:" << LoginThrottle::MaxFailures
                 << "wrong passwords in a row, the login waits" << LoginThrottle::WaitMs / 1000 << "s";
        ShowWait();
    } else {
        ShowTip(kWrongTip);
    }
    emit loginChecked(false);
}

void LoginDlg::ShowWait()
{
    const qint64 left = m_Throttle.remainingMs();
    if (left <= 0) {
        timer_wait->stop();
        lab_tip->close();
        return;
    }
    timer_tip->stop();
    lab_tip->setText(QStringLiteral("连续%1次登录失败,请%2秒后再试")
                         .arg(LoginThrottle::MaxFailures)
                         .arg((left + 999) / 1000));
    lab_tip->adjustSize();
    lab_tip->show();
    if (!timer_wait->isActive())
        timer_wait->start();
}

void LoginDlg::ShowTip(const QString &text)
{
    lab_tip->setText(text);
    lab_tip->adjustSize();
    lab_tip->show();
    timer_tip->start(2000);
}
