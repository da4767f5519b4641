#include "LoginDlg.h"
#include "ui_LoginDlg.h"

#include "KioskWindow.h"
#include "MainWindow.h"
#include "PasswordHash.h"
#include "SettingKeys.h"
#include "StationCore.h"
#include "TouchKeyboard.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSizePolicy>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {
std::function<qint64()> &throttleClock()
{
    static std::function<qint64()> clock;
    return clock;
}

const QString kWrongTip = QStringLiteral("用户名或密码错误");

QString timeNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
} // namespace

void LoginDlg::setClock(std::function<qint64()> clock)
{
    throttleClock() = std::move(clock);
}

LoginDlg::LoginDlg(std::unique_ptr<station::StationCore> core, QWidget *parent, bool kiosk)
    : QDialog(parent)
    , m_MainWindow(nullptr)
    , ui(new Ui::LoginDlg)
    , lab_tip(nullptr)
    , timer_tip(nullptr)
    , timer_wait(nullptr)
    , m_Throttle(throttleClock())
    , m_Kiosk(kiosk)
    , m_Leaving(false)
{
    ui->setupUi(this);
    m_MainWindow = new MainWindow(std::move(core), nullptr, nullptr, kiosk);
    // The wait after wrong passwords goes on across a restart: read before the first try.
    if (station::StationCore *station = databaseCore()) {
        const db::SettingsRead stored =
            db::awaitAnswer<db::SettingsRead>([station](QObject *context, auto done) {
                station->readSettings({SettingKeys::LoginThrottle}, context, done);
            });
        m_Throttle = LoginThrottle(throttleClock(), stored.value(SettingKeys::LoginThrottle));
    }

    // In the form's column under the fields, its room kept while hidden: a tip never covers or
    // moves anything, and a long one wraps instead of being cut.
    lab_tip = new QLabel(this);
    lab_tip->setObjectName(QStringLiteral("lab_tip"));
    lab_tip->setAlignment(Qt::AlignCenter);
    lab_tip->setWordWrap(true);
    QSizePolicy tipPolicy = lab_tip->sizePolicy();
    tipPolicy.setRetainSizeWhenHidden(true);
    lab_tip->setSizePolicy(tipPolicy);
    ui->verticalLayout->addWidget(lab_tip);
    lab_tip->hide();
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
    connect(ui->pbn_min, &QPushButton::clicked, this, &QWidget::showMinimized);
    ui->pbn_min->setAccessibleName(QStringLiteral("最小化"));
    ui->pbn_close->setAccessibleName(QStringLiteral("退出"));
    // A wrong-password tip stays until the operator types again.
    connect(ui->lineEdit_user, &QLineEdit::textEdited, this, &LoginDlg::HideTip);
    connect(ui->lineEdit_pwd, &QLineEdit::textEdited, this, &LoginDlg::HideTip);
    connect(ui->pbn_login, &QPushButton::clicked, this, &LoginDlg::LoginJudgment);
    // Enter, on a keyboard or on the screen's keys: from the name on to the password, from there the login.
    connect(ui->lineEdit_user, &QLineEdit::returnPressed, this, [this] { ui->lineEdit_pwd->setFocus(); });
    connect(ui->lineEdit_pwd, &QLineEdit::returnPressed, this, &LoginDlg::LoginJudgment);
    connect(m_MainWindow, &MainWindow::closeRequested, this, &LoginDlg::AskToEndKiosk);
    setWindowTitle(QStringLiteral("用户登录"));
    LoadStyleSheet();
    InitGui();
}

namespace {
const QString kEndKioskTip = QStringLiteral("退出程序需要管理员密码：请输入用户名和密码后再按退出");
}

void LoginDlg::reject()
{
    if (m_Kiosk && !m_Leaving) {
        // A passer-by's touch ends nothing: the fields must hold an administrator's password.
        if (ui->lineEdit_pwd->text().isEmpty()) {
            ShowTip(kEndKioskTip);
            return;
        }
        Check(true);
        return;
    }
    if (!m_Leaving
        && myHelper::ShowMessageBoxQuesion(QStringLiteral("确定要退出程序吗？"), this, QStringLiteral("退出"))
            != 1)
        return;
    QDialog::reject();
}

void LoginDlg::SaveThrottle()
{
    // Written even when the dialog is gone by the answer, which nobody waits for.
    if (station::StationCore *station = databaseCore())
        station->saveSettings({{SettingKeys::LoginThrottle, m_Throttle.state()}}, nullptr, {});
}

station::StationCore *LoginDlg::databaseCore() const
{
    // The station's database is asked through its core; without a database there is nothing to ask.
    station::StationCore *station = m_MainWindow ? m_MainWindow->core() : nullptr;
    return station && station->hasDatabase() ? station : nullptr;
}

void LoginDlg::Leave()
{
    m_Leaving = true;
    close();
}

void LoginDlg::AskToEndKiosk()
{
    if (!m_Kiosk)
        return;
    m_Leaving = false;
    ui->lineEdit_user->clear();
    ui->lineEdit_pwd->clear();
    show();
    raise();
    activateWindow();
    ui->lineEdit_user->setFocus();
    ShowTip(kEndKioskTip);
    qDebug().noquote() << QStringLiteral("LoginJudgment: the kiosk's window was asked to close at %1, "
                                         "the password is asked for")
                              .arg(timeNow());
}

void LoginDlg::HideTip()
{
    // The countdown of the wait stays while it runs; its own timer takes it away.
    if (m_Throttle.remainingMs() > 0 || m_Check || m_Reading)
        return;
    timer_tip->stop();
    lab_tip->hide();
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
    if (m_Kiosk) {
        // On a touch panel a hover colour would stick to the last button touched. The texts grow with
        // the screen, 5/8 as fast as it (24 px labels at 1920 x 1080), the fields' from a size read at
        // arm's length; no light strokes.
        const qreal grow = 1 + (myHelper::UiScale(nullptr) - 1) * 0.625;
        const auto px = [grow](int pixels) { return qRound(pixels * grow); };
        sheet = myHelper::WithoutHover(sheet)
            + QStringLiteral(
                "QLineEdit#lineEdit_user, QLineEdit#lineEdit_pwd{font: %1px \"Microsoft YaHei\";}"
                "QLabel#lab_user, QLabel#lab_pwd{font: %2px \"Microsoft YaHei\";}"
                "QLabel#lab_title{font: %2px \"Microsoft YaHei\";}"
                "QLabel#lab_name{font: %4px \"Microsoft YaHei\";}"
                "QPushButton#pbn_login{font: bold %3px \"Microsoft YaHei\";}")
                  .arg(px(19))
                  .arg(px(16))
                  .arg(px(20))
                  .arg(px(27));
        m_TipPoints = 10 * grow;
    }
    // The system's name in one font, its "ID" as well as its Chinese (a font without Chinese
    // would draw "ID" in another, thinner one).
    sheet += QStringLiteral("QLabel#lab_name,QLabel#lab_title{font-family:\"%1\";}")
                 .arg(myHelper::ChineseFontFamily());
    setStyleSheet(sheet);
}

void LoginDlg::InitGui()
{
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->lab_title->setText(QStringLiteral("用户登录"));
    ui->lab_name->setText(QStringLiteral("车辆ID管理系统"));
    // The themes' minimum button height is set when a widget is polished: size after that.
    for (QWidget *w : findChildren<QWidget *>())
        w->ensurePolished();
    StyleTip();
    if (m_Kiosk) {
        // No physical keyboard at a kiosk: keys at least as large as the plate keys, typing into the
        // focused field, 16 px (and more on larger panels) below the login button.
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QSize panel = screen ? screen->size() : KioskWindow::minimumSize();
        const qreal scale = myHelper::UiScale(nullptr);
        const qreal page = myHelper::PageScale(nullptr);
        auto *keyboard = new TouchKeyboard(this);
        ui->verticalLayout_2->addSpacing(qRound(16 * scale));
        // The panel's height goes to the keys first, as far as they grow; the form's spacers share
        // what is left, and nothing is left below the keys.
        ui->verticalLayout_2->addWidget(keyboard, 1);
        ui->verticalSpacer_4->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        connect(keyboard, &TouchKeyboard::keyTyped, this, &LoginDlg::HideTip);
        ui->pbn_min->hide();
        // The keys' room comes first: below 1200 pixels the logo would take it (at 1920 x 1080 the
        // keys would stay smaller than the plate keys), below 900 the system's name too; the title
        // bar still says what this is.
        if (panel.height() < 1200)
            ui->lab_logo->hide();
        if (panel.height() < 900)
            ui->lab_name->hide();
        ui->lab_logo->setFixedSize(qRound(100 * page), qRound(100 * page));
        const int height = qRound(44 * scale);
        for (QWidget *w :
            {static_cast<QWidget *>(ui->lineEdit_user), static_cast<QWidget *>(ui->lineEdit_pwd)})
            w->setMinimumHeight(height);
        // The fields grow with the panel, not with their font alone.
        for (QLineEdit *field : {ui->lineEdit_user, ui->lineEdit_pwd})
            field->setMinimumWidth(panel.width() * 35 / 100);
        ui->pbn_login->setMinimumWidth(qRound(180 * page));
        ui->pbn_close->setFixedSize(height, height);
        // The whole screen is the dialog: no room to lose around its panels.
        ui->gridLayout_2->setContentsMargins(0, 0, 0, 0);
        ui->gridLayout->setContentsMargins(8, 8, 8, 8);
        ui->verticalLayout_2->setSpacing(6);
        KioskWindow::apply(this, true);
        setAttribute(Qt::WA_TranslucentBackground);
        // As tall as a key can grow on this screen, so never smaller than the keys under it.
        ui->pbn_login->setMinimumHeight(std::max(height, keyboard->keyHeightLimit()));
    } else {
        // Buttons a finger can hit: at least 44 pixels.
        ui->pbn_min->setFixedSize(44, 44);
        ui->pbn_close->setFixedSize(44, 44);
        ui->lineEdit_user->setMinimumHeight(44);
        ui->lineEdit_pwd->setMinimumHeight(44);
        ui->pbn_login->setMinimumHeight(44);
        // The form's 540 x 400 fits the fonts it was drawn with; other fonts or a display scaling
        // need more. The layout's hint decides, with half a line below the login button so that the
        // panel's rounded bottom edge never cuts it.
        QMargins margins = ui->gridLayout->contentsMargins();
        margins.setBottom(std::max(margins.bottom(), ui->pbn_login->fontMetrics().height() / 2));
        ui->gridLayout->setContentsMargins(margins);
        resize(size().expandedTo(sizeHint()));
    }
    // Return is the fields' own (above): no button of the dialog is pressed by it.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    ui->lineEdit_user->setFocus();
}

void LoginDlg::StyleTip()
{
    // Styled once, its room that of two lines: a tip that appears, changes or goes moves nothing,
    // and a long one wraps in the fields' column instead of widening it.
    lab_tip->setStyleSheet(
        QStringLiteral("QLabel{background: transparent;border: 1px solid transparent;color:rgb(255,0,0);"
                       "font-weight: bold;font: 25 %1pt Microsoft YaHei;padding: 1px;}")
            .arg(QString::number(m_TipPoints, 'f', 1)));
    lab_tip->ensurePolished();
    QSizePolicy policy = lab_tip->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    lab_tip->setSizePolicy(policy);
    lab_tip->setFixedHeight(2 * lab_tip->fontMetrics().lineSpacing() + 4);
}

void LoginDlg::LoginJudgment()
{
    Check(false);
}

void LoginDlg::Check(bool toClose)
{
    // One check at a time: clicks while the password is read or hashed are ignored.
    if (m_Check || m_Reading)
        return;
    m_CloseCheck = toClose;

    const QString name = ui->lineEdit_user->text();
    const QString password = ui->lineEdit_pwd->text();
    if (m_Throttle.remainingMs() > 0) {
        qDebug().noquote() << QStringLiteral(
            "LoginJudgment: a try for user \"%1\" at %2 during the wait after %3 "
            "wrong passwords, not checked")
                                  .arg(name.left(40), timeNow())
                                  .arg(m_Throttle.failuresInARow());
        ShowWait();
        return;
    }

    // Read by the worker; the button waits for the answer as it waits for the hash.
    station::StationCore *station = databaseCore();
    if (!station) {
        CheckPassword(name, password, QString());
        return;
    }
    m_Reading = true;
    ui->pbn_login->setEnabled(false);
    timer_tip->stop();
    lab_tip->setText(QStringLiteral("正在验证……"));
    lab_tip->show();
    station->readSettings(
        {SettingKeys::LoginPassword}, this, [this, name, password](const db::SettingsRead &read) {
            m_Reading = false;
            ui->pbn_login->setEnabled(true);
            CheckPassword(name, password, read.value(SettingKeys::LoginPassword));
        });
}

void LoginDlg::CheckPassword(const QString &name, const QString &password, const QString &stored)
{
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

    // The hash takes a good part of a second by design: off the GUI thread, so the window stays live.
    // A hash of an older station is made anew with today's iterations once the password is known.
    auto verdict = std::make_shared<bool>(false);
    auto rehashed = std::make_shared<QString>();
    const bool entering = name == QLatin1String("admin") || name == QLatin1String("root");
    m_Check = QThread::create([verdict, rehashed, password, stored, entering] {
        *verdict = PasswordHash::verify(password, stored);
        if (*verdict && entering && PasswordHash::needsRehash(stored))
            *rehashed = PasswordHash::hash(password);
    });
    connect(m_Check, &QThread::finished, this, [this, verdict, rehashed, name, stored] {
        m_Check->deleteLater();
        m_Check = nullptr;
        if (rehashed->isEmpty()) {
            ui->pbn_login->setEnabled(true);
            Judge(name, *verdict);
            return;
        }
        // Judged once the new hash is stored: what follows the login finds it there.
        m_Reading = true;
        StoreRehash(stored, *rehashed, [this, name, verdict] {
            m_Reading = false;
            ui->pbn_login->setEnabled(true);
            Judge(name, *verdict);
        });
    });
    ui->pbn_login->setEnabled(false);
    timer_tip->stop();
    lab_tip->setText(QStringLiteral("正在验证……"));
    lab_tip->show();
    m_Check->start();
}

void LoginDlg::StoreRehash(const QString &old, const QString &rehashed, const std::function<void()> &then)
{
    // The counts only: neither hash reaches the log.
    const auto told = [old, rehashed, then](long status, const QString &) {
        if (status == 0)
            qDebug().noquote() << QStringLiteral("LoginPassword rehashed: %1 -> %2 iterations")
                                      .arg(PasswordHash::iterationsOf(old))
                                      .arg(PasswordHash::iterationsOf(rehashed));
        else
            qDebug().noquote() << QStringLiteral("LoginPassword could not be rehashed (%1 iterations kept)")
                                      .arg(PasswordHash::iterationsOf(old));
        then();
    };
    station::StationCore *station = databaseCore();
    if (!station) {
        told(-1, QString());
        return;
    }
    station->saveSettings({{SettingKeys::LoginPassword, rehashed}}, this, told);
}

void LoginDlg::Judge(const QString &name, bool passwordOk)
{
    const bool account = name == QLatin1String("admin") || name == QLatin1String("root");
    if (m_CloseCheck && account && passwordOk) {
        m_Throttle.succeeded();
        SaveThrottle();
        qDebug().noquote() << QStringLiteral(
            "LoginJudgment: the kiosk ended with the password of user \"%1\" at %2")
                                  .arg(name, timeNow());
        m_MainWindow->hide();
        Leave();
        emit loginChecked(false);
        emit kioskEnded();
        return;
    }
    if (name == QLatin1String("admin") && passwordOk) {
        if (m_Throttle.failuresInARow() > 0) {
            m_Throttle.succeeded();
            SaveThrottle();
        }
        qDebug().noquote() << QStringLiteral("LoginJudgment: user \"admin\" logged in at %1").arg(timeNow());
        lab_tip->close();
        m_MainWindow->show();
        Leave();
        emit loginChecked(true);
        return;
    }
    if (name == QLatin1String("root") && passwordOk) {
        if (m_Throttle.failuresInARow() > 0) {
            m_Throttle.succeeded();
            SaveThrottle();
        }
        qDebug().noquote() << QStringLiteral("LoginJudgment: user \"root\" logged in at %1, the program ends")
                                  .arg(timeNow());
        // The kiosk's window may be up behind a dialog asked back over it.
        m_MainWindow->hide();
        Leave();
        emit loginChecked(false);
        return;
    }
    // The name only, never the password; the tip does not tell which of the two was wrong.
    const bool waiting = m_Throttle.failed();
    SaveThrottle();
    qDebug().noquote() << QStringLiteral("LoginJudgment: %1 failed for user \"%2\" at %3 (%4 in a row)")
                              .arg(
                                  m_CloseCheck ? QStringLiteral("ending the kiosk") : QStringLiteral("login"),
                                  name, timeNow())
                              .arg(m_Throttle.failuresInARow());
    ui->lineEdit_pwd->clear();
    if (name.isEmpty())
        ui->lineEdit_user->setFocus();
    else
        ui->lineEdit_pwd->setFocus();
    if (waiting) {
        qDebug() << "LoginJudgment:" << m_Throttle.failuresInARow()
                 << "wrong passwords in a row, the login waits" << m_Throttle.waitMs() / 1000 << "s";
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
    // Seconds while under a minute, whole minutes (rounded up) beyond.
    const QString wait = left > 60000 ? QStringLiteral("%1分钟").arg((left + 59999) / 60000)
                                      : QStringLiteral("%1秒").arg((left + 999) / 1000);
    lab_tip->setText(
        QStringLiteral("连续%1次登录失败，请%2后再试").arg(m_Throttle.failuresInARow()).arg(wait));
    lab_tip->show();
    if (!timer_wait->isActive())
        timer_wait->start();
}

void LoginDlg::ShowTip(const QString &text)
{
    timer_tip->stop();
    lab_tip->setText(text);
    lab_tip->show();
}
