#include "DatabaseGate.h"
#include "LogCapture.h"
#include "LoginDlg.h"
#include "MainWindow.h"
#include "MessageBoxResponder.h"
#include "PasswordHash.h"
#include "SettingKeys.h"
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

const QString kPassword = QStringLiteral("Pit-7 gate");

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
    int shows = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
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
    void closeButtonEndsLogin();
    void tipHidesTwoSecondsAfterLastFailure();
    void fields();
    void noPasswordConfigured_data();
    void noPasswordConfigured();
    void databaseGate_data();
    void databaseGate();
    void secretsStayOutOfTheLog();

private:
    void typeIn(const QString &name, const QString &password);

    std::unique_ptr<StationDatabase> m_db;
    std::unique_ptr<PtyPair> m_reader;
    std::unique_ptr<MessageBoxResponder> m_responder;
    std::unique_ptr<LoginDlg> m_dialog;
    QString m_hash;
};

void TestLogin::initTestCase()
{
    Q_INIT_RESOURCE(image);
    LogCapture::install();
    m_db = std::make_unique<StationDatabase>();
    QVERIFY(m_db->isOpen());
    m_hash = PasswordHash::hash(kPassword, PasswordHash::minIterations);
    QVERIFY(m_db->set(SettingKeys::LoginPassword, m_hash));
    // An open reader and no server address: the main window behind the dialog starts quietly
    // except for its one server error box.
    m_reader = std::make_unique<PtyPair>();
    QVERIFY(m_reader->isOpen());
    DataBase_ComName = m_reader->slavePath();
    DataBase_ComBund = QStringLiteral("57600");
}

void TestLogin::init()
{
    m_responder = std::make_unique<MessageBoxResponder>();
    m_dialog = std::make_unique<LoginDlg>(nullptr);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QVERIFY(findMainWindow());
}

void TestLogin::cleanup()
{
    m_dialog.reset();
    QVERIFY(!findMainWindow());
    m_responder.reset();
}

void TestLogin::typeIn(const QString &name, const QString &password)
{
    auto *user = m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_user"));
    auto *pwd = m_dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_pwd"));
    user->clear();
    pwd->clear();
    QTest::keyClicks(user, name);
    QTest::keyClicks(pwd, password);
}

void TestLogin::judgment_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("outcome"); // "main", "closed" or the tip text
    QTest::addColumn<QString>("nameAfter");
    QTest::addColumn<QString>("passwordAfter");
    QTest::addColumn<QString>("focus");

    const QString nameTip = QStringLiteral("用户名错误，请重新输入");
    const QString passwordTip = QStringLiteral("密码错误，请重新输入");
    const QString bothTip = QStringLiteral("用户名和密码错误，请重新输入");
    QTest::newRow("admin") << "admin" << kPassword << "main" << "" << "" << "";
    QTest::newRow("capital letter") << "Admin" << kPassword << nameTip << "" << kPassword << "lineEdit_user";
    QTest::newRow("trailing space") << "admin " << kPassword << nameTip << "" << kPassword << "lineEdit_user";
    QTest::newRow("empty name") << "" << kPassword << nameTip << "" << kPassword << "lineEdit_user";
    QTest::newRow("wrong password") << "admin" << "pit-7 gate" << passwordTip << "admin" << "" << "lineEdit_pwd";
    QTest::newRow("empty password") << "admin" << "" << passwordTip << "admin" << "" << "lineEdit_pwd";
    QTest::newRow("both wrong") << "guest" << "nope" << bothTip << "" << "" << "lineEdit_user";
    QTest::newRow("both empty") << "" << "" << bothTip << "" << "" << "lineEdit_user";
    QTest::newRow("root, wrong password") << "root" << "nope" << bothTip << "" << "" << "lineEdit_user";
    QTest::newRow("root") << "root" << kPassword << "closed" << "" << "" << "";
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
    window->installEventFilter(&showCounter);

    typeIn(name, password);
    m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_login"))->click();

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
    }
    window->removeEventFilter(&showCounter);
}

void TestLogin::closeButtonEndsLogin()
{
    m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_close"))->click();
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(!findMainWindow()->isVisible());
}

void TestLogin::tipHidesTwoSecondsAfterLastFailure()
{
    auto *tip = m_dialog->findChild<QLabel *>(QStringLiteral("lab_tip"));
    auto *login = m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_login"));

    typeIn(QStringLiteral("admin"), QStringLiteral("wrong"));
    login->click();
    QVERIFY(tip->isVisible());
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QTRY_VERIFY_WITH_TIMEOUT(sinceFirst.elapsed() >= 1000, 5000);

    // A second failure within the two seconds restarts them.
    typeIn(QStringLiteral("guest"), QStringLiteral("wrong"));
    login->click();
    QElapsedTimer sinceLast;
    sinceLast.start();
    QCOMPARE(tip->text(), QStringLiteral("用户名和密码错误，请重新输入"));
    QVERIFY(tip->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!tip->isVisible(), 10000);
    QVERIFY2(sinceLast.elapsed() >= 1900, qPrintable(QString::number(sinceLast.elapsed())));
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
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("用户登陆"));
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("lab_title"))->text(), QStringLiteral("用户登陆"));
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("lab_name"))->text(), QStringLiteral("车辆ID管理系统"));
    QVERIFY(m_dialog->windowFlags() & Qt::FramelessWindowHint);
}

void TestLogin::noPasswordConfigured_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("logged");
    QTest::newRow("none") << "" << "" << "no LoginPassword is configured";
    QTest::newRow("plain text instead of a hash") << kPassword << kPassword << "LoginPassword is not a password hash";
}

void TestLogin::noPasswordConfigured()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, logged);
    QVERIFY(m_db->set(SettingKeys::LoginPassword, stored));
    LogCapture::clear();
    typeIn(QStringLiteral("admin"), typed);
    m_dialog->findChild<QPushButton *>(QStringLiteral("pbn_login"))->click();
    const bool refused = m_dialog->isVisible() && !findMainWindow()->isVisible();
    const QString tip = m_dialog->findChild<QLabel *>(QStringLiteral("lab_tip"))->text();
    const bool said = LogCapture::contains(logged);
    QVERIFY(m_db->set(SettingKeys::LoginPassword, m_hash));
    QVERIFY(refused);
    QCOMPARE(tip, QStringLiteral("密码错误，请重新输入"));
    QVERIFY(said);
}

void TestLogin::databaseGate_data()
{
    addBrokenDatabaseRows();
    QTest::newRow("sound") << "sound" << "";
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
    {
        SqliteAssistant db;
        db.setDatabaseName(path);
        db.setConnectionName(QStringLiteral("gate"));
        passed = DatabaseGate::open(db);
    }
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
    QCOMPARE(shown.first().text, QStringLiteral("数据库文件KV_DATA无法打开: ") + cause + QLatin1Char('\n')
                                     + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())
                                     + QStringLiteral("\n程序将退出,请联系技术人员\n检查命令: stationdb check --data-dir ")
                                     + QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    QVERIFY(!LogCapture::contains(QStringLiteral("connectSql ok")));
    QCOMPARE(LogCapture::count(QStringLiteral("database ") + QFileInfo(path).absoluteFilePath() + QLatin1Char(':')), 1);
    if (how == QLatin1String("missing"))
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Runs last: every password typed above, right or wrong, must be absent from the debug output.
void TestLogin::secretsStayOutOfTheLog()
{
    const QStringList lines = LogCapture::lines();
    QVERIFY(!lines.isEmpty());
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(kPassword), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("pit-7 gate")), qPrintable(line));
        QVERIFY2(!line.contains(m_hash.section(QLatin1Char('$'), 3)), qPrintable(line));
    }
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
