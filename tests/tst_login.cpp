#include "DatabaseGate.h"
#include "LogCapture.h"
#include "LoginDlg.h"
#include "MainWindow.h"
#include "MessageBoxResponder.h"
#include "PasswordHash.h"
#include "SettingKeys.h"
#include "StationSetup.h"
#include "PtyPair.h"
#include "brokendatabase.h"
#include "stationtestutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The capital letter matters: the "wrong password" row types "pit-7 gate", which differs in that
// letter alone, so a comparison that ignored case would let it in.
const QString kPassword = QStringLiteral("Pit-7 gate");

// Whether a question box was among the boxes shown. The main window behind may post its own
// start-up boxes: no question is what counts.
bool questionShown(const QVector<ShownMessageBox> &boxes)
{
    for (const ShownMessageBox &box : boxes)
        if (box.kind == 1)
            return true;
    return false;
}

// The dialog gives the tests no pointer to its main window, so it is looked up among the
// application's top-level widgets, shown or hidden. Null means that there is none, which cleanup()
// uses to check that the window went with its dialog.
MainWindow *findMainWindow()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets) {
        if (auto *window = qobject_cast<MainWindow *>(w))
            return window;
    }
    return nullptr;
}

// Counts the show events of a widget.
class ShowCounter : public QObject
{
public:
    // A window that was shown and hidden again looks untouched to isVisible() afterwards; this
    // count still tells that it appeared.
    int shows = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        // False passes the event on, so the watched window still handles its own showing.
        return false;
    }
};

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void judgment_data();
    void judgment();
    void closeButtonAsksBeforeTheEnd();
    void minimiseButton();
    void tipStaysUntilNextKeystroke();
    void enterMovesOnThenLogsIn();
    void fields();
    void loginButtonKeepsItsRoom();
    void noPasswordConfigured_data();
    void noPasswordConfigured();
    void databaseGate_data();
    void databaseGate();
    void checkRunsOffTheGuiThread();
    void olderHashRewrittenAfterLogin_data();
    void olderHashRewrittenAfterLogin();
    void waitAfterFiveFailures();
    void throttleSurvivesARestartAndGrows();
    void kioskCloseNeedsThePassword_data();
    void kioskCloseNeedsThePassword();
    void kioskWindowCloseNeedsThePassword();
    void secretsStayOutOfTheLog();

private:
    void typeIn(const QString &name, const QString &password);
    // Clicks the login button and waits for the verdict; false when none came.
    bool clickLogin();

    // Declared first and so destroyed last, after the dialog, the responder and the reader that
    // are declared below it.
    std::unique_ptr<StationDatabase> m_db;
    std::unique_ptr<PtyPair> m_reader;
    std::unique_ptr<MessageBoxResponder> m_responder;
    std::unique_ptr<LoginDlg> m_dialog;
    // Hash of kPassword, kept so that a test which overwrites the stored setting can put the right
    // one back.
    QString m_hash;
    qint64 m_nowMs = 0; // the clock of the wait after wrong passwords
};

void TestLogin::initTestCase()
{
    Q_INIT_RESOURCE(image);
    LogCapture::install();
    m_db = std::make_unique<StationDatabase>();
    QVERIFY(m_db->isOpen());
    // The lowest iteration count keeps the many checks of this run short;
    // checkRunsOffTheGuiThread() stores a hash at the highest one instead.
    m_hash = PasswordHash::hash(kPassword, PasswordHash::minIterations);
    // The dialog asks this callback for the time, so a test passes 30 seconds by adding 30000 to
    // m_nowMs. The clock is not reset between rows, it only moves forward.
    LoginDlg::setClock([this] { return m_nowMs; });
    QVERIFY(m_db->set(SettingKeys::LoginPassword, m_hash));
    // An open reader and no server address: the main window behind the dialog starts quietly
    // except for its one server error box.
    m_reader = std::make_unique<PtyPair>();
    QVERIFY(m_reader->isOpen());
    // The reader settings are plain globals here, not database rows, and must stand before init()
    // builds the first dialog, because the main window comes into being along with it.
    DataBase_ComName = m_reader->slavePath();
    DataBase_ComBund = QStringLiteral("57600");
}

void TestLogin::init()
{
    // Each test starts without wrong tries left from the one before.
    QVERIFY(m_db->set(SettingKeys::LoginThrottle, QString()));
    m_responder = std::make_unique<MessageBoxResponder>();
    m_dialog = std::make_unique<LoginDlg>(vidstation::buildStationCore(m_SqliteAssistant));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QVERIFY(findMainWindow());
}

void TestLogin::cleanup()
{
    // A login may have made the hash anew: every test starts from the quick one.
    QVERIFY(m_db->set(SettingKeys::LoginPassword, m_hash));
    m_dialog.reset();
    QVERIFY(!findMainWindow());
    m_responder.reset();
}

// Replaces whatever both fields held, so a test can call it again for its next try. The text goes
// in key by key, which lets the fields' limits act on it as they would on an operator's typing.
void TestLogin::typeIn(const QString &name, const QString &password)
{
    auto *user = m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_user"));
    auto *pwd = m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_pwd"));
    user->clear();
    pwd->clear();
    QTest::keyClicks(user, name);
    QTest::keyClicks(pwd, password);
}

bool TestLogin::clickLogin()
{
    // The spy is connected before the click, so a verdict given inside click() counts as well;
    // otherwise it waits up to 10 seconds. Two verdicts for one click give false. A click that is
    // refused during the wait after five failures sends no signal, so that test clicks the button
    // itself.
    QSignalSpy checked(m_dialog.get(), &LoginDlg::loginChecked);
    m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_login"))->click();
    return checked.count() == 1 || (checked.wait(10000) && checked.count() == 1);
}

void TestLogin::judgment_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("outcome"); // "main", "closed" or the tip text
    QTest::addColumn<QString>("nameAfter");
    QTest::addColumn<QString>("passwordAfter");
    // The last three columns are compared only when a tip is expected; the "main" and "closed"
    // rows leave them empty.
    QTest::addColumn<QString>("focus");

    // Whichever was wrong, the tip and the fields say the same: the password goes, the name stays.
    const QString tip = QStringLiteral("用户名或密码错误");
    QTest::newRow("admin") << "admin" << kPassword << "main"
                           << ""
                           << ""
                           << "";
    // The name has to match exactly: neither a capital letter nor a trailing space is forgiven,
    // and the name stays in the field just as it was typed.
    QTest::newRow("capital letter") << "Admin" << kPassword << tip << "Admin"
                                    << ""
                                    << "lineEdit_pwd";
    QTest::newRow("trailing space") << "admin " << kPassword << tip << "admin "
                                    << ""
                                    << "lineEdit_pwd";
    // With no name typed the focus goes to the name field. The failing rows that have a name
    // expect it in the emptied password field.
    QTest::newRow("empty name") << "" << kPassword << tip << ""
                                << ""
                                << "lineEdit_user";
    QTest::newRow("wrong password") << "admin"
                                    << "pit-7 gate" << tip << "admin"
                                    << ""
                                    << "lineEdit_pwd";
    QTest::newRow("empty password") << "admin"
                                    << "" << tip << "admin"
                                    << ""
                                    << "lineEdit_pwd";
    QTest::newRow("both wrong") << "guest"
                                << "nope" << tip << "guest"
                                << ""
                                << "lineEdit_pwd";
    QTest::newRow("both empty") << ""
                                << "" << tip << ""
                                << ""
                                << "lineEdit_user";
    QTest::newRow("root, wrong password") << "root"
                                          << "nope" << tip << "root"
                                          << ""
                                          << "lineEdit_pwd";
    // With the right password root ends the dialog without the main window ever being shown; with
    // a wrong one it gets the same tip as the other names.
    QTest::newRow("root") << "root" << kPassword << "closed"
                          << ""
                          << ""
                          << "";
}

void TestLogin::judgment()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, outcome);
    QFETCH(QString, nameAfter);
    QFETCH(QString, passwordAfter);
    QFETCH(QString, focus);

    MainWindow *window = findMainWindow();
    QVERIFY(!window->isVisible());
    ShowCounter showCounter;
    // Watching starts before the login, so even a short appearance of the window is counted in the
    // rows where it must stay hidden.
    window->installEventFilter(&showCounter);

    typeIn(name, password);
    // Cleared here so that the count of failure lines further down belongs to this row alone.
    LogCapture::clear();
    QVERIFY(clickLogin());

    auto *tip = m_dialog->findChild<QLabel *>(QStringLiteral("lab_tip"));
    if (outcome == QLatin1String("main")) {
        QVERIFY(window->isVisible());
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(!tip->isVisible());
    } else if (outcome == QLatin1String("closed")) {
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(!window->isVisible());
        QCOMPARE(showCounter.shows, 0);
    } else {
        QVERIFY(m_dialog->isVisible());
        QVERIFY(!window->isVisible());
        QCOMPARE(showCounter.shows, 0);
        QVERIFY(tip->isVisible());
        QCOMPARE(tip->text(), outcome);
        QCOMPARE(m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_user"))->text(), nameAfter);
        QCOMPARE(m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_pwd"))->text(), passwordAfter);
        QVERIFY(m_dialog->focusWidget());
        QCOMPARE(m_dialog->focusWidget()->objectName(), focus);
        // Each failure is logged with the name and the time.
        QCOMPARE(
            LogCapture::count(QStringLiteral("login failed for user \"%1\" at %2")
                                  .arg(name, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))),
            1);
    }
    window->removeEventFilter(&showCounter);
}

// One touch on "×" no longer ends the program: it asks, on the dialog, and only yes ends it.
void TestLogin::closeButtonAsksBeforeTheEnd()
{
    auto *close = m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_close"));
    const QString question = QStringLiteral("确定要退出程序吗？");
    // The main window behind the dialog may post its own start-up boxes: only the question counts.
    const auto asked = [this, &question] {
        int n = 0;
        for (const ShownMessageBox &box : m_responder->shown())
            n += box.text == question && box.kind == 1 ? 1 : 0;
        return n;
    };
    // The fixture has no server address: its box comes first and must not take the planned answers.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            for (const ShownMessageBox &box : m_responder->shown())
                if (box.text.startsWith(QStringLiteral("服务器IP")))
                    return true;
            return false;
        }(),
        5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_responder->openBox(), 5000);
    m_responder->clear();
    m_responder->answer(QuestionAnswer::Cancel);
    close->click();
    QCOMPARE(asked(), 1);
    QVERIFY(m_dialog->isVisible());
    // Escape asks as well.
    m_responder->answer(QuestionAnswer::Cancel);
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    QCOMPARE(asked(), 2);
    QVERIFY(m_dialog->isVisible());

    m_responder->answer(QuestionAnswer::Ok);
    close->click();
    QCOMPARE(asked(), 3);
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(!findMainWindow()->isVisible());
}

void TestLogin::minimiseButton()
{
    auto *minimise = m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_min"));
    QVERIFY(minimise->isVisible());
    QVERIFY(minimise->height() >= 44 && minimise->width() >= 44);
    minimise->click();
    QTRY_VERIFY(m_dialog->isMinimized());
    m_dialog->showNormal();
}

// The tip stays as long as it takes to read it, and goes with the next key typed.
void TestLogin::tipStaysUntilNextKeystroke()
{
    auto *tip = m_dialog->findChild<QLabel *>(QStringLiteral("lab_tip"));
    auto *user = m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_user"));
    const QPoint userAt = user->mapTo(m_dialog.get(), QPoint());

    typeIn(QStringLiteral("admin"), QStringLiteral("wrong"));
    QVERIFY(clickLogin());
    QCOMPARE(tip->text(), QStringLiteral("用户名或密码错误"));
    QVERIFY(tip->isVisible());
    // Whole, in the form rather than over it: nothing moved to make room.
    QVERIFY(tip->width() >= tip->fontMetrics().horizontalAdvance(tip->text()));
    QCOMPARE(user->mapTo(m_dialog.get(), QPoint()), userAt);
    QElapsedTimer since;
    since.start();
    QTRY_VERIFY_WITH_TIMEOUT(since.elapsed() >= 3000, 5000);
    QVERIFY(tip->isVisible());

    QTest::keyClick(m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_pwd")), 'x');
    QVERIFY(!tip->isVisible());
    QCOMPARE(user->mapTo(m_dialog.get(), QPoint()), userAt);
}

// Return in the name moves on to the password and checks nothing; Return in the password logs in.
// No button of the dialog is the default, so Return never closes it or presses anything else.
void TestLogin::enterMovesOnThenLogsIn()
{
    auto *user = m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_user"));
    auto *pwd = m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_pwd"));
    for (QPushButton *button : m_dialog->findChildren<QPushButton *>())
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));
    user->setFocus();
    QTest::keyClicks(user, QStringLiteral("admin"));
    QSignalSpy checked(m_dialog.get(), &LoginDlg::loginChecked);
    QTest::keyClick(user, Qt::Key_Return);
    QCOMPARE(m_dialog->focusWidget(), pwd);
    QVERIFY(m_dialog->isVisible());
    QTest::keyClicks(pwd, kPassword);
    QVERIFY(checked.isEmpty());
    QTest::keyClick(pwd, Qt::Key_Return);
    QVERIFY(checked.wait(10000));
    QCOMPARE(checked.first().first().toBool(), true);
    QVERIFY(findMainWindow()->isVisible());
}

void TestLogin::fields()
{
    auto *user = m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_user"));
    auto *pwd = m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_pwd"));
    const QString longText = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    typeIn(longText, longText);
    QCOMPARE(user->text(), longText.left(20));
    QCOMPARE(pwd->text(), longText.left(20));
    QCOMPARE(pwd->echoMode(), QLineEdit::Password);
    QVERIFY(!pwd->displayText().contains(QLatin1String("abc")));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("用户登录"));
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("lab_title"))->text(), QStringLiteral("用户登录"));
    QCOMPARE(
        m_dialog->findChild<QLabel *>(QStringLiteral("lab_name"))->text(), QStringLiteral("车辆ID管理系统"));
    QVERIFY(m_dialog->windowFlags() & Qt::FramelessWindowHint);
}

// The dialog takes the size its layout asks for the fonts at hand (the form's 540 x 400 fits only the
// fonts it was drawn with), and the login button stays whole, half a line above the panel's rounded
// bottom edge.
void TestLogin::loginButtonKeepsItsRoom()
{
    QVERIFY2(m_dialog->height() >= m_dialog->sizeHint().height(),
        qPrintable(QStringLiteral("%1 < %2").arg(m_dialog->height()).arg(m_dialog->sizeHint().height())));
    QVERIFY(m_dialog->width() >= m_dialog->sizeHint().width());
    auto *login = m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_login"));
    auto *panel = m_dialog->findChild<QWidget *>(QStringLiteral("widget_sec"));
    const QRect button(login->mapTo(panel, QPoint(0, 0)), login->size());
    QVERIFY(panel->rect().contains(button));
    QVERIFY2(panel->rect().bottom() - button.bottom() >= login->fontMetrics().height() / 2,
        qPrintable(QStringLiteral("%1 px below the button").arg(panel->rect().bottom() - button.bottom())));
}

void TestLogin::noPasswordConfigured_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("logged");
    // Nothing stored and nothing typed: the two are equal, and the login must be refused all the
    // same.
    QTest::newRow("none") << ""
                          << ""
                          << "no LoginPassword is configured";
    // The stored text equals the typed one, yet a setting that is no hash lets nobody in.
    QTest::newRow("plain text instead of a hash")
        << kPassword << kPassword << "LoginPassword is not a password hash";
}

void TestLogin::noPasswordConfigured()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, logged);
    QVERIFY(m_db->set(SettingKeys::LoginPassword, stored));
    LogCapture::clear();
    typeIn(QStringLiteral("admin"), typed);
    // The results are collected first and asserted only after m_hash is stored again. A failing
    // QVERIFY returns from the test at once and would leave the wrong setting to the tests that
    // follow.
    const bool judged = clickLogin();
    const bool refused = m_dialog->isVisible() && !findMainWindow()->isVisible();
    const QString tip = m_dialog->findChild<QLabel *>(QStringLiteral("lab_tip"))->text();
    const bool said = LogCapture::contains(logged);
    QVERIFY(m_db->set(SettingKeys::LoginPassword, m_hash));
    QVERIFY(judged);
    QVERIFY(refused);
    QCOMPARE(tip, QStringLiteral("用户名或密码错误"));
    QVERIFY(said);
}

void TestLogin::databaseGate_data()
{
    // Has to come first, since it also sets up the columns that the row below fills. An empty
    // cause tells databaseGate() that the file is expected to open.
    addBrokenDatabaseRows();
    QTest::newRow("sound") << "sound"
                           << "";
}

// The start's database step: a spoilt file gives one box that names it and the cause, and a log
// line with its full path; the station then goes no further (qMain returns), so the reader and
// server boxes never come.
void TestLogin::databaseGate()
{
    QFETCH(QString, how);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KV_DATA"));
    std::unique_ptr<DatabaseLock> lock;
    QVERIFY(spoilDatabase(path, how, lock));
    m_responder->clear();
    LogCapture::clear();
    bool passed = false;
    passed = DatabaseGate::open(path, {}, nullptr);
    // The fixture's window may post its own reader and server boxes meanwhile; only the gate's count.
    QVector<ShownMessageBox> shown;
    for (const ShownMessageBox &box : m_responder->shown()) {
        if (box.text.startsWith(QStringLiteral("数据库文件")))
            shown.append(box);
    }
    if (cause.isEmpty()) {
        QVERIFY(passed);
        QVERIFY(shown.isEmpty());
        QVERIFY(LogCapture::contains(QStringLiteral("connectSql ok")));
        return;
    }
    QVERIFY(!passed);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().kind, 2);
    QCOMPARE(shown.first().text,
        QStringLiteral("数据库文件KV_DATA无法打开：") + cause + QLatin1Char('\n')
            + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())
            + QStringLiteral("\n程序将退出，请联系技术人员\n检查命令：stationdb check --data-dir ")
            + QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    QVERIFY(!LogCapture::contains(QStringLiteral("connectSql ok")));
    QCOMPARE(LogCapture::count(
                 QStringLiteral("database ") + QFileInfo(path).absoluteFilePath() + QLatin1Char(':')),
        1);
    if (how == QLatin1String("missing"))
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The hash runs while the dialog stays live: the click returns with the check under way, the dialog
// says so, and a second click meanwhile starts no second check.
void TestLogin::checkRunsOffTheGuiThread()
{
    // The slowest hash a technician can set, so the check is still running when click() returns.
    QVERIFY(
        m_db->set(SettingKeys::LoginPassword, PasswordHash::hash(kPassword, PasswordHash::maxIterations)));
    auto *login = m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_login"));
    auto *tip = m_dialog->findChild<QLabel *>(QStringLiteral("lab_tip"));
    typeIn(QStringLiteral("admin"), QStringLiteral("wrong"));
    LogCapture::clear();
    QSignalSpy checked(m_dialog.get(), &LoginDlg::loginChecked);
    login->click();
    const bool underWay = checked.isEmpty() && !login->isEnabled() && tip->isVisible()
        && tip->text() == QStringLiteral("正在验证……");
    login->click();
    QTest::keyClick(m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_pwd")), Qt::Key_Return);
    const bool waited = checked.wait(20000);
    // Anything the ignored clicks might have started has had its time.
    QTest::qWait(0);
    QVERIFY(m_db->set(SettingKeys::LoginPassword, m_hash));
    QVERIFY(underWay);
    QVERIFY(waited);
    QCOMPARE(checked.count(), 1);
    QCOMPARE(checked.first().first().toBool(), false);
    QVERIFY(login->isEnabled());
    QCOMPARE(tip->text(), QStringLiteral("用户名或密码错误"));
    QCOMPARE(LogCapture::count(QStringLiteral("login failed for user")), 1);
}

void TestLogin::olderHashRewrittenAfterLogin_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("after");
    QTest::newRow("40,000, admin") << "admin" << 40000 << true << PasswordHash::defaultIterations;
    QTest::newRow("40,000, root") << "root" << 40000 << true << PasswordHash::defaultIterations;
    QTest::newRow("40,000, wrong password") << "admin" << 40000 << false << 40000;
    QTest::newRow("40,000, unknown user") << "guest" << 40000 << true << 40000;
    QTest::newRow("1,000,000, kept") << "admin" << 1000000 << true << 1000000;
}

// A hash of an older station logs in with its own count and is made anew with today's after a
// login, which the log tells (counts only); a stronger one is kept.
void TestLogin::olderHashRewrittenAfterLogin()
{
    QFETCH(QString, name);
    QFETCH(int, iterations);
    QFETCH(bool, right);
    QFETCH(int, after);
    const QString old = PasswordHash::hash(kPassword, iterations);
    QCOMPARE(PasswordHash::iterationsOf(old), iterations);
    QVERIFY(m_db->set(SettingKeys::LoginPassword, old));
    typeIn(name, right ? kPassword : QStringLiteral("Pit-7 gatf"));
    LogCapture::clear();
    QSignalSpy checked(m_dialog.get(), &LoginDlg::loginChecked);
    m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_login"))->click();
    QVERIFY(checked.wait(30000));
    QCOMPARE(checked.first().first().toBool(), right && name == QLatin1String("admin"));
    const QString stored = m_SqliteAssistant->Select_SystemConfigInfo(SettingKeys::LoginPassword);
    QCOMPARE(PasswordHash::iterationsOf(stored), after);
    QVERIFY(PasswordHash::verify(kPassword, stored));
    QCOMPARE(stored == old, after == iterations);
    QCOMPARE(LogCapture::count(
                 QStringLiteral("LoginPassword rehashed: %1 -> %2 iterations").arg(iterations).arg(after)),
        after != iterations ? 1 : 0);
    for (const QString &line : LogCapture::lines())
        QVERIFY2(!line.contains(stored.section(QLatin1Char('$'), 3))
                && !line.contains(old.section(QLatin1Char('$'), 3)),
            qPrintable(line));
}

// Five wrong passwords in a row: the sixth try, even the right one, is refused until 30 seconds
// have passed on the dialog's clock; the tip counts them down.
void TestLogin::waitAfterFiveFailures()
{
    auto *tip = m_dialog->findChild<QLabel *>(QStringLiteral("lab_tip"));
    LogCapture::clear();
    for (int i = 1; i <= 5; ++i) {
        typeIn(QStringLiteral("admin"), QStringLiteral("guess %1").arg(i));
        QVERIFY(clickLogin());
        m_nowMs += 1000;
    }
    QCOMPARE(LogCapture::count(QStringLiteral("login failed for user \"admin\"")), 5);
    QCOMPARE(LogCapture::count(QStringLiteral("the login waits 30 s")), 1);
    QCOMPARE(tip->text(), QStringLiteral("连续5次登录失败，请30秒后再试"));

    // The right password during the wait: not even checked.
    typeIn(QStringLiteral("admin"), kPassword);
    QSignalSpy checked(m_dialog.get(), &LoginDlg::loginChecked);
    m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_login"))->click();
    QVERIFY(checked.isEmpty());
    QVERIFY(!findMainWindow()->isVisible());
    QVERIFY(tip->isVisible());
    QCOMPARE(LogCapture::count(QStringLiteral("a try for user \"admin\" at ")), 1);

    // The countdown follows the clock, and stays up longer than the two seconds of a tip.
    m_nowMs += 20000;
    QTRY_COMPARE_WITH_TIMEOUT(tip->text(), QStringLiteral("连续5次登录失败，请9秒后再试"), 5000);
    m_nowMs += 8999;
    m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_login"))->click();
    QVERIFY(checked.isEmpty());
    QVERIFY(!findMainWindow()->isVisible());

    m_nowMs += 1;
    QTRY_VERIFY_WITH_TIMEOUT(!tip->isVisible(), 5000);
    typeIn(QStringLiteral("admin"), kPassword);
    QVERIFY(clickLogin());
    QCOMPARE(checked.count(), 1);
    QVERIFY(findMainWindow()->isVisible());
    QVERIFY(!m_dialog->isVisible());
}

// The wrong tries and their wait are kept in KV_DATA: a restart neither ends the wait nor starts the
// count again, and each five more make the wait longer (30 s, 5 minutes, 15 minutes).
void TestLogin::throttleSurvivesARestartAndGrows()
{
    const auto restart = [this] {
        // The old dialog's worker writes what it was given before it stops.
        m_dialog.reset();
        m_dialog = std::make_unique<LoginDlg>(vidstation::buildStationCore(m_SqliteAssistant));
        m_dialog->show();
        return QTest::qWaitForWindowExposed(m_dialog.get());
    };
    const auto tip = [this] { return m_dialog->findChild<QLabel *>(QStringLiteral("lab_tip"))->text(); };
    const struct
    {
        qint64 waitS;
        QString text;
    } steps[] = {{30, QStringLiteral("连续5次登录失败，请30秒后再试")},
        {300, QStringLiteral("连续10次登录失败，请5分钟后再试")},
        {900, QStringLiteral("连续15次登录失败，请15分钟后再试")}};
    LogCapture::clear();
    int tries = 0;
    for (const auto &step : steps) {
        for (int i = 0; i < 5; ++i) {
            typeIn(QStringLiteral("admin"), QStringLiteral("guess %1").arg(++tries));
            QVERIFY(clickLogin());
        }
        QCOMPARE(tip(), step.text);
        QCOMPARE(LogCapture::count(QStringLiteral("the login waits %1 s").arg(step.waitS)), 1);
        QVERIFY(restart());
        // Still waiting after the restart: the right password is not even checked.
        typeIn(QStringLiteral("admin"), kPassword);
        QSignalSpy checked(m_dialog.get(), &LoginDlg::loginChecked);
        m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_login"))->click();
        QVERIFY(checked.isEmpty());
        QCOMPARE(tip(), step.text);
        QCOMPARE(LogCapture::count(QStringLiteral("a try for user \"admin\" at ")), tries / 5);
        m_nowMs += step.waitS * 1000;
    }
    QCOMPARE(LogCapture::count(QStringLiteral("login failed for user \"admin\" at ")), 15);
    typeIn(QStringLiteral("admin"), kPassword);
    QVERIFY(clickLogin());
    QVERIFY(findMainWindow()->isVisible());
    QCOMPARE(LogCapture::count(QStringLiteral("LoginJudgment: user \"admin\" logged in at ")), 1);
    QVERIFY(restart());
    QCOMPARE(m_SqliteAssistant->Select_SystemConfigInfo(SettingKeys::LoginThrottle), QStringLiteral("0:0"));
}

void TestLogin::kioskCloseNeedsThePassword_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "button";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window close (Alt+F4)") << "close";
}

// At a kiosk, "×", Escape and the window's close end the program only with an administrator's
// password in the fields; no question a passer-by could answer.
void TestLogin::kioskCloseNeedsThePassword()
{
    QFETCH(QString, how);
    m_dialog.reset();
    m_dialog = std::make_unique<LoginDlg>(vidstation::buildStationCore(m_SqliteAssistant), nullptr, true);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_responder->openBox(), 5000);
    m_responder->clear();
    const auto end = [this, &how] {
        if (how == QLatin1String("button"))
            m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_close"))->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        else
            m_dialog->close();
    };
    QSignalSpy ended(m_dialog.get(), &LoginDlg::kioskEnded);
    auto *tip = m_dialog->findChild<QLabel *>(QStringLiteral("lab_tip"));
    LogCapture::clear();

    end();
    QVERIFY(m_dialog->isVisible());
    QVERIFY(tip->text().contains(QStringLiteral("管理员密码")));
    QVERIFY(!questionShown(m_responder->shown()));

    typeIn(QStringLiteral("admin"), QStringLiteral("guess"));
    QSignalSpy checked(m_dialog.get(), &LoginDlg::loginChecked);
    end();
    QVERIFY(checked.wait(5000));
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(LogCapture::count(QStringLiteral("ending the kiosk failed for user \"admin\"")), 1);

    typeIn(QStringLiteral("admin"), kPassword);
    end();
    QVERIFY(ended.wait(5000));
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(!findMainWindow()->isVisible());
    QVERIFY(!questionShown(m_responder->shown()));
    QCOMPARE(LogCapture::count(QStringLiteral("the kiosk ended with the password of user \"admin\"")), 1);
}

// At a kiosk the main window's close (Alt+F4, the window's close) asks nothing a passer-by could
// answer either: the login dialog comes back over it and wants an administrator's password; a
// login returns to the window, "×" with the password ends.
void TestLogin::kioskWindowCloseNeedsThePassword()
{
    m_dialog.reset();
    m_dialog = std::make_unique<LoginDlg>(vidstation::buildStationCore(m_SqliteAssistant), nullptr, true);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_responder->openBox(), 5000);
    typeIn(QStringLiteral("admin"), kPassword);
    QVERIFY(clickLogin());
    MainWindow *window = findMainWindow();
    QVERIFY(window->isVisible());
    QTRY_VERIFY(!m_dialog->isVisible());
    m_responder->clear();
    QSignalSpy ended(m_dialog.get(), &LoginDlg::kioskEnded);
    auto *tip = m_dialog->findChild<QLabel *>(QStringLiteral("lab_tip"));
    auto *close = m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_close"));

    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QVERIFY(m_dialog->isVisible());
    QVERIFY(tip->text().contains(QStringLiteral("管理员密码")));
    QVERIFY(!questionShown(m_responder->shown()));

    // Logged in again: back to the window, which still runs.
    typeIn(QStringLiteral("admin"), kPassword);
    QVERIFY(clickLogin());
    QTRY_VERIFY(!m_dialog->isVisible());
    QVERIFY(window->isVisible());
    QVERIFY(ended.isEmpty());

    LogCapture::clear();
    QVERIFY(!window->close());
    QVERIFY(m_dialog->isVisible());
    // The fields were emptied when the dialog came back: "×" alone ends nothing.
    close->click();
    QVERIFY(m_dialog->isVisible());
    typeIn(QStringLiteral("admin"), QStringLiteral("guess"));
    QSignalSpy checked(m_dialog.get(), &LoginDlg::loginChecked);
    close->click();
    QVERIFY(checked.wait(5000));
    QVERIFY(m_dialog->isVisible());
    QVERIFY(window->isVisible());
    QCOMPARE(LogCapture::count(QStringLiteral("ending the kiosk failed for user \"admin\"")), 1);

    typeIn(QStringLiteral("admin"), kPassword);
    close->click();
    QVERIFY(ended.wait(5000));
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(!window->isVisible());
    QVERIFY(!questionShown(m_responder->shown()));
    QCOMPARE(LogCapture::count(QStringLiteral("the kiosk ended with the password of user \"admin\"")), 1);
}

// Runs last: every password typed above, right or wrong, must be absent from the debug output.
void TestLogin::secretsStayOutOfTheLog()
{
    const QStringList lines = LogCapture::lines();
    QVERIFY(!lines.isEmpty());
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(kPassword), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("pit-7 gate")), qPrintable(line));
        // section() from index 3 gives everything after the third dollar sign. A hash with fewer
        // fields would give an empty text, which contains() finds in any line, so the check would
        // fail and not pass by accident.
        QVERIFY2(!line.contains(m_hash.section(QLatin1Char('$'), 3)), qPrintable(line));
    }
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
