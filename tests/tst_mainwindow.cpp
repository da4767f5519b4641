#include "AppLog.h"
#include "BindConfirmation.h"
#include "StationSetup.h"
#include "FullBacklogListener.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "MessageBoxResponder.h"
#include "CardFrame.h"
#include "PlateRule.h"
#include "PtyPair.h"
#include "SignKey.h"
#include "SimServer.h"
#include "StateBanner.h"
#include "brokendatabase.h"
#include "TCPSocketHelper.h"
#include "frmMessageBox.h"
#include "pingtestutil.h"
#include "stationtestutil.h"
#include "windowsettle.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <functional>
#include <memory>

namespace {

// The station gets this key through SignKey::set and each simulated server through setSignKey. A
// test that changes it on one side has to put it back, because SignKey is set once for the whole
// run.
const QByteArray kKey = "604817";
// The fifth and sixth bytes carry the card number, high byte first: 0x1f3c is 1 × 4096 + 15 × 256
// + 3 × 16 + 12 = 7996, the text the card field has to show.
const QByteArray kFrame7996 = QByteArray::fromHex("a00b01001f3c5a78");
// The same layout with 0x1234 = 4660, a second card that can be told from the first.
const QByteArray kFrame4660 = QByteArray::fromHex("a00b01001234ffff");

// Just the colour part of a style sheet. It is looked for with contains(), so the other rules of
// the field's style may change without touching the tests.
const QString kRefusedBorder = QStringLiteral("rgb(255, 0, 0)");
const QString kNewCardColour = QStringLiteral("background-color: rgb(255, 255, 0)");
// Compared as the complete text of the box that follows a successful save, so a change of wording
// in the window has to be made here too.
const QString kApplied = QStringLiteral("配置已保存并生效，已回到绑定页面");
const QString kReaderOk = QStringLiteral("读卡器 正常");
const QString kReaderLost = QStringLiteral("读卡器 断开");
const QString kGreen = QStringLiteral("background-color: rgb(0, 255, 0);");
const QString kRed = QStringLiteral("background-color: rgb(255, 0, 0);");

// The line of this serial device is set to this speed now (9600 or 57600).
bool lineSpeedIs(const QString &device, int baud)
{
#ifdef Q_OS_WIN
    // There is no termios on this platform, so the answer is false whatever speed the device runs
    // at.
    Q_UNUSED(device)
    Q_UNUSED(baud)
    return false;
#else
    // B0 marks a speed this function does not know. Asked for 115200, it maps to B0 and the result
    // is false, even if the line really runs at that speed.
    const speed_t wanted = baud == 9600 ? B9600 : baud == 57600 ? B57600 : B0;
    // O_NOCTTY keeps the device from becoming the controlling terminal of the test process, and
    // O_NONBLOCK keeps the open from waiting for a carrier. The descriptor is closed again before
    // the function returns, so it does not add to the descriptor counts that tests compare.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios settings {};
    // The speed is a property of the device and not of this descriptor, so a second open sees what
    // the reader has set.
    const bool ok = tcgetattr(fd, &settings) == 0;
    ::close(fd);
    // The input speed alone is compared. A failed tcgetattr leaves the settings zeroed, and the ok
    // flag keeps those zeros from being taken for an answer.
    return ok && wanted != B0 && cfgetispeed(&settings) == wanted;
#endif
}

// Counts the rows of a frameReceived spy whose first argument is this op code. In these tests 0x00
// carries the registration, 0x05 is the heartbeat and 0x06 a binding: for frames 0x00, 0x05, 0x05
// the count for 0x05 is 2.
int countOf(const QSignalSpy &frames, quint8 opCode)
{
    int n = 0;
    for (const auto &frame : frames)
        n += frame.at(0).value<quint8>() == opCode ? 1 : 0;
    return n;
}

// Searches all descendants, not just direct children, by object name and type. A widget of that
// name but another type is not found either. Many callers use the pointer at once, so the warning
// is what tells which name was missing.
template<typename T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// supplies the rows for the slot of the same name without that ending, and init() and cleanup()
// run around each row, so no row sees the window or database of another.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test: whatever is set here is shared by the whole run and is not
    // reset by cleanup().
    void initTestCase();
    void init();
    void cleanup();
    void wideFilesInTheFaultLine();

    // From here the window itself: its layout, the running-time counter, the hidden settings
    // button and the question on closing.
    void frame();
    void counter_data();
    void counter();
    void counterRunsOnItsTimer();
    void titleDoubleClick();
    void closeAsks();

    // From here the binding page: reader, plate field, on-screen keyboard, binding and what the
    // server makes of it.
    void readerStatus_data();
    void readerStatus();
    void newCardReplacesShown();
    void plateValidator_data();
    void plateValidator();
    void keyboardShownOnRequest();
    void keyboardTyping_data();
    void keyboardTyping();
    void keyboardKeyStates_data();
    void keyboardKeyStates();
    void keyboardEditsAtCursor_data();
    void keyboardEditsAtCursor();
    void bindNeedsBothFields_data();
    void bindNeedsBothFields();
    void incompletePlateNotBound();
    void refusedKeystrokeShown();
    void typedValueNeverChanged_data();
    void typedValueNeverChanged();
    void largeNewEnergyPlateTyped();
    void rebindingAsks_data();
    void rebindingAsks();
    void samePairAgainNotAsked();
    void cardReadTimeAndHighlight();
    void bindWithoutConnection();
    void serverAnswersPing_data();
    void serverAnswersPing();
    void pingFailsServerComesLater();
    void serverStatusLabel_data();
    void serverStatusLabel();
    void refusalBoxLeftOpen();
    void bindingsReachServer();
    void bindsWhileTheLogCannotBeWritten();
    void serverRefusal();

    // From here the settings page: what its fields accept, what a save stores and applies, and
    // what a refused or failed save leaves alone.
    void addressAndPortValidators_data();
    void addressAndPortValidators();
    void saveTakesEffect();
    void saveNewServerAppliesAtOnce();
    void saveNewReaderAppliesAtOnce_data();
    void saveNewReaderAppliesAtOnce();
    void saveUnchangedChangesNothing();
    void stationCodeShownReadOnly();
    void saveKeepsReaderSettings_data();
    void saveKeepsReaderSettings();
    void saveRefusesIncompleteInput_data();
    void saveRefusesIncompleteInput();
    void saveRefusesStoredValues_data();
    void saveRefusesStoredValues();
    void settingsKeystrokeRefusedShown();
    void saveFailureKeepsThePage_data();
    void saveFailureKeepsThePage();
    void waitingDatabaseLeavesTheWindowTurning_data();
    void waitingDatabaseLeavesTheWindowTurning();
    void cancelKeepsEdits();
    void listsPreselectCurrentSettings_data();
    void listsPreselectCurrentSettings();

private:
    // A started, shown window with an open reader; the probe says whether the server answers.
    MainWindow *start(bool serverAnswers = false);
    // A simulated server stored as the station's server.
    bool startServer(SimServer *server);
    // Writes a raw frame to the reader's line and waits until the card field shows the number. It
    // uses m_window, so start() must have succeeded before.
    bool presentCard(const QByteArray &frame, const QString &number);
    // Goes the operator's way: a double click on the title brings up the settings button, which is
    // then clicked. It works again after a cancel, which hides the button.
    void openSettingsPage();
    // The shown key of the plate keyboard that carries this label, or null.
    QPushButton *plateKey(const QString &label) const;
    // Shows the plate keyboard and clicks the keys with these labels, as an operator would.
    bool pressKeys(const QStringList &labels);
    // The texts of the boxes recorded since the responder was last cleared, in the order the
    // responder holds them.
    QStringList shownTexts() const;

    // The members are declared so that destruction in reverse order also takes the window first
    // and the database last, the same order cleanup() follows.
    std::unique_ptr<StationDatabase> m_db;
    std::unique_ptr<PtyPair> m_reader;
    std::unique_ptr<MessageBoxResponder> m_responder;
    // The window gets a plain pointer to the probe, so the probe has to live at least as long as
    // the window.
    std::unique_ptr<AnsweringProbe> m_probe;
    std::unique_ptr<MainWindow> m_window;
    // Handed to the station core when start() builds it. A test that needs other figures sets them
    // before that call.
    LinkTimings m_timings;
};

// Sets up what belongs to the process and not to a single window: resources, style, log capture
// and signing key.
void TestMainWindow::initTestCase()
{
    // Resources linked in from a static library are not registered on their own; this call makes
    // the set named image available before the style and the window ask for it.
    Q_INIT_RESOURCE(image);
    myHelper::SetStyle(QStringLiteral("blue"));
    // start() waits for a captured log line, so the capture has to be in place before the first
    // window is built.
    LogCapture::install();
    SignKey::set(kKey);
}

// A failed QVERIFY in here makes Qt Test skip the test function, so tests may take the database
// and the reader as open.
void TestMainWindow::init()
{
    m_db = std::make_unique<StationDatabase>();
    QVERIFY(m_db->isOpen());
    // The address and port live in two places. The link takes its server from the database, while
    // the settings page fills its fields from the DataBase_ globals below, so both begin with the
    // same values.
    QVERIFY(m_db->set(ServerIP, QStringLiteral("127.0.0.1")));
    QVERIFY(m_db->set(ServerProt, QStringLiteral("9")));
    m_reader = std::make_unique<PtyPair>();
    QVERIFY(m_reader->isOpen());
    // The reader's port and speed are set in the globals but not in the database. ComName and
    // ComBund therefore read back empty until a save writes them, which the refusal tests use as
    // proof that nothing was stored.
    DataBase_ServerIP = QStringLiteral("127.0.0.1");
    DataBase_ServerProt = QStringLiteral("9");
    // The pseudo-terminal's slave end is what the window opens as its reader; the tests write card
    // frames through the PtyPair.
    DataBase_ComName = m_reader->slavePath();
    DataBase_ComBund = QStringLiteral("57600");
    DataBase_StationCode = QStringLiteral("KV0001");
    // The window's link and sender at short figures; the real ones are tested with the link.
    m_timings = LinkTimings();
    // The figures keep a distance from one another: the silence limit of 2000 ms spans ten
    // heartbeats of 200 ms, so one late heartbeat reply does not end a connection. Tests that wait
    // for a reconnect count on the short 200 ms pause.
    m_timings.connectTimeoutMs = 1500;
    m_timings.reconnectMs = 200;
    m_timings.heartbeatMs = 200;
    m_timings.silenceLimitMs = 2000;
    m_timings.replyTimeoutMs = 2000;
    m_timings.idleCheckMs = 500;
    // The responder exists before the window does, so that a box raised during the start is
    // answered and recorded.
    m_responder = std::make_unique<MessageBoxResponder>();
    // A QtPing line left over from the previous test would let start() go on before this window's
    // own reachability test has answered.
    LogCapture::clear();
}

// Takes down in the order of use: the window works with the probe, the reader and the database, so
// these have to be there until it is gone.
void TestMainWindow::cleanup()
{
    // A global that a test may have filled. Left as it is, its fault line would appear in the next
    // test's window too.
    DataBase_WideFiles.clear();
    m_window.reset();
    m_probe.reset();
    m_responder.reset();
    m_reader.reset();
    m_db.reset();
}

// Returns null when the window is not exposed or the reachability test does not report in time, so
// callers check the pointer first. The bool decides only what the probe answers; whether a server
// really listens is up to the stored port.
MainWindow *TestMainWindow::start(bool serverAnswers)
{
    // A new probe for each window, so its count of runs starts afresh and belongs to this start.
    m_probe = std::make_unique<AnsweringProbe>(serverAnswers);
    // The core is built on whatever m_SqliteAssistant points to at this moment. A test that wants
    // another database connection swaps that global before it calls start().
    m_window = std::make_unique<MainWindow>(
        vidstation::buildStationCore(m_SqliteAssistant, m_timings), nullptr, m_probe.get());
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    // The reachability test answers later; its box (when it fails) is part of the start.
    const QString box = QStringLiteral("服务器IP：%1异常，请检查服务器连接").arg(m_db->get(ServerIP));
    // The log line appears for either answer and marks the end of the probe. With a silent server
    // the box is waited for as well: a test that then clears the responder can be sure this box
    // will not turn up among its own.
    if (!QTest::qWaitFor([] { return LogCapture::contains(QStringLiteral("QtPing(serIp):")); }, 5000)
        || (!serverAnswers && !QTest::qWaitFor([&] { return shownTexts().contains(box); }, 5000)))
        return nullptr;
    return m_window.get();
}

// Listening on port 0 lets the system choose a free port, which is then stored as the station's.
// The port reaches the link through the database when start() builds the window, so this call
// comes first. If listening fails, nothing is stored.
bool TestMainWindow::startServer(SimServer *server)
{
    server->setSignKey(kKey);
    return server->listen(QHostAddress::LocalHost, 0)
        && m_db->set(ServerProt, QString::number(server->serverPort()));
}

// False means that the write failed or that the number did not appear within five seconds.
bool TestMainWindow::presentCard(const QByteArray &frame, const QString &number)
{
    auto *card = child<QLineEdit>(m_window.get(), "lineEdit_EPC");
    if (!m_reader->write(frame))
        return false;
    // The wait looks at the text alone. If the same number is already shown, it ends at once and
    // says nothing about the new frame, so tests alternate between two cards.
    return QTest::qWaitFor([&] { return card->text() == number; }, 5000);
}

void TestMainWindow::openSettingsPage()
{
    auto *title = child<QLabel>(m_window.get(), "lab_title");
    // A single click on the title would not do: it hides the settings button.
    QTest::mouseDClick(title, Qt::LeftButton);
    child<QPushButton>(m_window.get(), "pbn_config")->click();
}

// Labels are matched exactly, and null covers both an unknown label and a closed keyboard, because
// a key in a hidden box is not visible.
QPushButton *TestMainWindow::plateKey(const QString &label) const
{
    auto *box = child<QGroupBox>(m_window.get(), "groupBox");
    const auto keys = box->findChildren<QPushButton *>();
    for (QPushButton *key : keys) {
        // The visibility test matters as much as the label: without it a key the operator cannot
        // reach would count as present.
        if (key->text() == label && key->isVisible())
            return key;
    }
    return nullptr;
}

// An empty list only opens the keyboard. On an unknown label it stops and returns false, with the
// keys before it already pressed.
bool TestMainWindow::pressKeys(const QStringList &labels)
{
    auto *box = child<QGroupBox>(m_window.get(), "groupBox");
    // The toggle button is clicked only when the box is hidden, since a click on an open keyboard
    // would close it.
    if (box->isHidden())
        child<QPushButton>(m_window.get(), "pbn_QuickInput")->click();
    // isHidden() speaks of the box alone, isVisible() of its parents too. With another page in
    // front the box may be not hidden and still not visible, and then no key can be pressed.
    if (!box->isVisible())
        return false;
    for (const QString &label : labels) {
        QPushButton *key = plateKey(label);
        if (!key) {
            qWarning("no key %s shown", qPrintable(label));
            return false;
        }
        // A refused key is disabled and ignores the click, as a finger on the panel would find.
        QTest::mouseClick(key, Qt::LeftButton);
    }
    return true;
}

// Gives the tests plain strings to compare; the kind of a box is read from the responder itself.
QStringList TestMainWindow::shownTexts() const
{
    QStringList texts;
    const auto boxes = m_responder->shown();
    for (const ShownMessageBox &box : boxes)
        texts << box.text;
    return texts;
}

// Checks the window as it stands right after the start, before any input: sizes, pages, keyboard,
// placeholders and banner.
void TestMainWindow::frame()
{
    MainWindow *w = start();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Velmora矿产车辆ID管理"));
    QCOMPARE(w->size(), QSize(800, 600));
    QCOMPARE(w->minimumSize(), QSize(800, 600));
    // Tall enough for the fields above the keyboard, the page still fits 800 pixels of width.
    w->resize(800, 768);
    // The resize posts layout requests; without delivering them here the widths below would be
    // those from before it.
    QCoreApplication::sendPostedEvents();
    auto *keys = child<QGroupBox>(w, "groupBox");
    // Two conditions, because a keyboard too wide for 800 pixels can show in either way: the
    // window is pushed wider, or the box is squeezed below what its keys need.
    QVERIFY2(w->width() == 800 && keys->width() >= keys->minimumSizeHint().width(),
        qPrintable(QStringLiteral("window %1 wide, the keyboard %2 of %3")
                       .arg(w->width())
                       .arg(keys->width())
                       .arg(keys->minimumSizeHint().width())));
    // Back to the starting size, so that the remaining checks measure the same layout as at the
    // start.
    w->resize(800, 600);
    // A normal window that a larger panel may make larger; its title bar grows with it.
    QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(!(w->windowFlags() & Qt::FramelessWindowHint));
    // As high as the settings button in it needs for a finger.
    QCOMPARE(child<QWidget>(w, "widget_title")->height(), 44);
    QCOMPARE(child<QLabel>(w, "lab_title")->text(), QStringLiteral("车辆ID管理"));
    auto *pages = child<QStackedWidget>(w, "stackedWidget");
    // The binding page is the one in front, and page_2, the settings page, sits at index 1 of the
    // stack.
    QCOMPARE(pages->currentWidget(), child<QWidget>(w, "page"));
    QCOMPARE(pages->widget(1), child<QWidget>(w, "page_2"));
    QVERIFY(!child<QPushButton>(w, "pbn_config")->isVisible());

    auto *keyboard = child<QGroupBox>(w, "groupBox");
    QVERIFY(!keyboard->isVisible());
    QCOMPARE(keyboard->title(), QStringLiteral("快捷按钮"));
    // Keys pushButton_1 to pushButton_70 must exist and sit directly in the box. Together with the
    // check that there is no pushButton_71, this fixes the numbering at both ends.
    for (int i = 1; i <= 70; ++i) {
        auto *key = w->findChild<QPushButton *>(QStringLiteral("pushButton_%1").arg(i));
        QVERIFY2(key, qPrintable(QString::number(i)));
        QCOMPARE(key->parentWidget(), keyboard);
    }
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("pushButton_71")));
    QCOMPARE(child<QPushButton>(w, "pbn_QuickInput")->text(), QStringLiteral("快捷输入"));

    auto *card = child<QLineEdit>(w, "lineEdit_EPC");
    QVERIFY(card->isReadOnly());
    QCOMPARE(card->placeholderText(), QStringLiteral("请将ID卡放到读卡器"));
    QCOMPARE(child<QLineEdit>(w, "lineEdit_CarPlnum")->placeholderText(), QStringLiteral("请输入车牌号"));

    // The reader's state in the banner under the pages, the running time on the settings page.
    auto *banner = child<StateBanner>(w, "StateBanner");
    auto *status = child<QLabel>(w, "lab_ReaderText");
    auto *time = child<QLabel>(w, "m_systemTime");
    QVERIFY(banner->isVisible());
    QVERIFY(banner->isAncestorOf(status));
    // Either text is accepted, because the reader may still be opening when start() returns. Which
    // one it settles on is the matter of readerStatus().
    QVERIFY(
        status->text() == QStringLiteral("读卡器 断开") || status->text() == QStringLiteral("读卡器 正常"));
    QVERIFY(child<QWidget>(w, "page_2")->isAncestorOf(time));
    QVERIFY(!w->statusBar()->isVisible());
    // Both positions are mapped to the window, since the two widgets may have different parents.
    // The banner's top edge must not lie above the pages' bottom edge.
    QVERIFY(banner->mapTo(w, QPoint()).y() >= pages->mapTo(w, QPoint()).y() + pages->height());
}

void TestMainWindow::counter_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("text");
    // Half a minute past each step: the few ticks of a slow start do not reach the next minute.
    QTest::newRow("first") << 1 << "运行 0天 0时 0分";
    // 90 seconds are 1 minute and 30 seconds. The display has no seconds, and up to 29 stray ticks
    // would still leave it at 1 minute.
    QTest::newRow("minute") << 90 << "运行 0天 0时 1分";
    // 3630 = 3600 + 30: the hour has just turned and the minutes are back at 0.
    QTest::newRow("hour") << 3630 << "运行 0天 1时 0分";
    // 86430 = 86400 + 30: the hours go back to 0 as the day is counted.
    QTest::newRow("day rollover") << 86430 << "运行 1天 0时 0分";
    // 3690 beyond the day is 3600 + 60 + 30, so day, hour and minute each show 1.
    QTest::newRow("day and a bit") << 86400 + 3690 << "运行 1天 1时 1分";
}

// Calls the window's tick by hand, one call for one second, so that more than a day of running
// time passes without waiting.
void TestMainWindow::counter()
{
    QFETCH(int, ticks);
    QFETCH(QString, text);
    MainWindow *w = start();
    QVERIFY(w);
    // Counted by hand here: the window's own one-second timer must not add ticks.
    const auto timers = w->findChildren<QTimer *>();
    // Stops every timer found in the window and not just the one-second timer. Nothing later in
    // this test may therefore depend on a timer of the window.
    for (QTimer *timer : timers)
        timer->stop();
    auto *time = child<QLabel>(w, "m_systemTime");
    for (int i = 0; i < ticks; ++i)
        w->SoftBreathTick();
    QCOMPARE(time->text(), text);
}

// The counterpart to counter(): no tick is called here, so the text has to come from the window on
// its own.
void TestMainWindow::counterRunsOnItsTimer()
{
    MainWindow *w = start();
    QVERIFY(w);
    auto *time = child<QLabel>(w, "m_systemTime");
    QTRY_COMPARE_WITH_TIMEOUT(time->text(), QStringLiteral("运行 0天 0时 0分"), 5000);
}

// The button follows the title alone: a double click shows it, a click on the plate field leaves
// it, a single click on the title hides it again.
void TestMainWindow::titleDoubleClick()
{
    MainWindow *w = start();
    QVERIFY(w);
    auto *title = child<QLabel>(w, "lab_title");
    auto *config = child<QPushButton>(w, "pbn_config");
    QCOMPARE(config->text(), QStringLiteral("软件配置"));
    QVERIFY(!config->isVisible());
    QTest::mouseDClick(title, Qt::LeftButton);
    QVERIFY(config->isVisible());
    // A click elsewhere must not hide the button, or an operator could lose it on the way to it.
    QTest::mouseClick(child<QLineEdit>(w, "lineEdit_CarPlnum"), Qt::LeftButton);
    QVERIFY(config->isVisible());
    QTest::mouseClick(title, Qt::LeftButton);
    QVERIFY(!config->isVisible());
}

// close() returns false when the close event is refused, so its result tells which answer the
// window acted on. The answer is set beforehand because the question is asked and answered inside
// close().
void TestMainWindow::closeAsks()
{
    MainWindow *w = start();
    QVERIFY(w);
    // Drops the box that start() waited for, so the count below covers the closing question alone.
    m_responder->clear();
    m_responder->answer(QuestionAnswer::Cancel);
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(m_responder->shown().size(), 1);
    // Kind 1 is the question with a choice. In these tests kind 2 comes with errors and refusals,
    // and kind 0 with the notice after a save.
    QCOMPARE(m_responder->shown().first().kind, 1);
    QCOMPARE(m_responder->shown().first().text, QStringLiteral("确定要关闭了吗？"));

    // The same window is asked a second time: a cancelled close must leave it able to close later.
    m_responder->answer(QuestionAnswer::Ok);
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
}

void TestMainWindow::readerStatus_data()
{
    QTest::addColumn<bool>("opens");
    QTest::newRow("not opened") << false;
    QTest::newRow("opened") << true;
}

// The device name is changed before start(), as the reader is opened from it there. The missing
// device stands for a reader that is not plugged in.
void TestMainWindow::readerStatus()
{
    QFETCH(bool, opens);
    if (!opens)
        DataBase_ComName = QStringLiteral("/dev/no-such-reader");
    MainWindow *w = start();
    QVERIFY(w);
    auto *status = child<QLabel>(w, "lab_ReaderText");
    // name() gives the colour in the #rrggbb form, which is how it is looked for in the label's
    // style sheet.
    const QString green = StateBanner::goodColour().name();
    const QString red = StateBanner::badColour().name();
    const QString readerBox = QStringLiteral("射频读卡器异常，请检查读卡器连接，正在自动重连");
    // This log line marks that the result of opening the reader has come through. Before it, the
    // label and the absence of a box would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(
        LogCapture::contains(opens ? QStringLiteral("win true") : QStringLiteral("win false")), 5000);
    if (opens) {
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("读卡器 正常"), 5000);
        QVERIFY(status->styleSheet().contains(green));
        QVERIFY(!shownTexts().contains(readerBox));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(shownTexts().contains(readerBox), 5000);
        QCOMPARE(status->text(), QStringLiteral("读卡器 断开"));
        QVERIFY(status->styleSheet().contains(red));
        // The box announces an automatic reconnect, so it may appear once for the fault but not
        // again for an attempt that follows.
        QCOMPARE(shownTexts().count(readerBox), 1);
    }
}

// presentCard() waits for the number itself, so the second call proves that 4660 took the place of
// 7996 without any clearing in between.
void TestMainWindow::newCardReplacesShown()
{
    MainWindow *w = start();
    QVERIFY(w);
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    QVERIFY(presentCard(kFrame4660, QStringLiteral("4660")));
}

// An empty hint means that the text is a plate or may still become one. A non-empty hint names the
// first position that rules it out.
void TestMainWindow::plateValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hint");
    QTest::newRow("lower-case letter") << "京a"
                                       << "第2位只能是大写字母";
    QTest::newRow("partial plate") << "京A12"
                                   << "";
    QTest::newRow("complete plate") << "京A12345"
                                    << "";
    // With seven characters the plate was complete. The third one is a digit, so an eighth may
    // only be D or F, and 6 is refused.
    QTest::newRow("eighth character") << "京A123456"
                                      << "第8位只能是D或F";
    // Compare the first row: a digit in second place is told that a letter belongs there, a
    // lower-case letter that it has to be upper case.
    QTest::newRow("digit second") << "京1A"
                                  << "第2位只能是字母";
    // Some characters are accepted in the last place only; here 学 is the seventh character after
    // 粤B1234.
    QTest::newRow("special last") << "粤B1234学"
                                  << "";
    // A letter may also stand first, so this is no fault and there is no hint.
    QTest::newRow("not a province") << "X"
                                    << "";
    // The A that follows would be fine in second place; the fault reported is that of position 1.
    QTest::newRow("unknown character") << "中A"
                                       << "第1位只能是省份简称或字母";
}

// Whatever is typed stays as typed; what cannot become a plate is red, with the rule beside it.
void TestMainWindow::plateValidator()
{
    QFETCH(QString, typed);
    QFETCH(QString, hint);
    MainWindow *w = start();
    QVERIFY(w);
    auto *plate = child<QLineEdit>(w, "lineEdit_CarPlnum");
    auto *note = child<QLabel>(w, "lab_PlateHint");
    typeText(plate, typed);
    QCOMPARE(plate->text(), typed);
    // The note's visibility and the red border follow the same condition. Checking both in both
    // directions also catches a border or note left showing on good input.
    QCOMPARE(note->isVisible(), !hint.isEmpty());
    if (!hint.isEmpty())
        QCOMPARE(note->text(), hint);
    QCOMPARE(plate->styleSheet().contains(kRefusedBorder), !hint.isEmpty());
}

// Follows the keyboard through a whole binding: opening, look and size of the keys, closing, and
// staying open through a refused and a successful bind.
void TestMainWindow::keyboardShownOnRequest()
{
    SimServer server;
    QVERIFY(startServer(&server));
    QSignalSpy frames(&server, &SimServer::frameReceived);
    MainWindow *w = start(true);
    QVERIFY(w);
    // Waits for the registration frame, so the station is connected before the positions are
    // recorded.
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 10000);
    auto *box = child<QGroupBox>(w, "groupBox");
    auto *page = child<QWidget>(w, "page");
    auto *plate = child<QLineEdit>(w, "lineEdit_CarPlnum");
    auto *quick = child<QPushButton>(w, "pbn_QuickInput");
    QVERIFY(!box->isVisible());
    // Positions are taken relative to the page while the keyboard is closed, to be compared once
    // it is open and again once it is closed.
    const QPoint plateHidden = plate->mapTo(page, QPoint());
    const QPoint bindHidden = child<QPushButton>(w, "pbn_Bind")->mapTo(page, QPoint());

    quick->click();
    QVERIFY(box->isVisible());
    // The plate field has the focus as soon as the keyboard opens, so the operator need not touch
    // the field first.
    QCOMPARE(w->focusWidget(), plate);
    // Its room was kept while it was closed: opening it moves neither field nor button.
    QCoreApplication::processEvents();
    QCOMPARE(plate->mapTo(page, QPoint()), plateHidden);
    QCOMPARE(child<QPushButton>(w, "pbn_Bind")->mapTo(page, QPoint()), bindHidden);
    // Large enough for a finger, and the whole box on the page.
    const QRect onPage(box->mapTo(page, QPoint()), box->size());
    // Compared in the page's coordinates, the box must not be cut off at any edge.
    QVERIFY(page->rect().contains(onPage));
    const auto keys = box->findChildren<QPushButton *>();
    for (QPushButton *key : keys) {
        QVERIFY2(key->width() >= 40 && key->height() >= 40, qPrintable(key->objectName()));
        // A key that took the focus would draw it away from the plate field with the first press.
        QCOMPARE(key->focusPolicy(), Qt::NoFocus);
    }
    // A refused key must look refused, not only ignore the finger.
    QPushButton *enabledKey = plateKey(QStringLiteral("京"));
    // The plate is still empty: a province may come first, so 京 is enabled, while there is nothing
    // for backspace to remove.
    QPushButton *disabledKey = plateKey(QStringLiteral("退格"));
    QVERIFY(enabledKey && enabledKey->isEnabled());
    QVERIFY(disabledKey && !disabledKey->isEnabled());
    // Four pixels from the left edge at half height lies on the key's surface, away from the
    // centred label, so the comparison is not one of two different characters.
    const QPoint inside(4, enabledKey->height() / 2);
    // Both keys are drawn into images and one pixel at the same place is compared. Equal colours
    // would mean that the disabled state cannot be seen.
    QVERIFY(enabledKey->grab().toImage().pixel(inside) != disabledKey->grab().toImage().pixel(inside));
    quick->click();
    QVERIFY(!box->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(plate->mapTo(page, QPoint()), plateHidden);

    // The keyboard stays open through a refused binding and a successful one: the next vehicle needs it.
    // A large new-energy plate, typed on the keys as it stands on the vehicle.
    QVERIFY(pressKeys(QStringList {"京", "A", "1", "2", "3", "4", "5", "D"}));
    QCOMPARE(plate->text(), QStringLiteral("京A12345D"));
    // Clears the boxes so far, so the list compared next holds just the answer to this click.
    m_responder->clear();
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
    // The plate is complete but no card has been read, and this is said in a box. The keyboard and
    // the typed plate are left for the second attempt.
    QCOMPARE(shownTexts(), QStringList {QStringLiteral("请检查射频识别卡是否正常")});
    QVERIFY(box->isVisible());
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
    QVERIFY(plate->text().isEmpty());
    QVERIFY(box->isVisible());
    // Rows read as plate=card. The eighth character has to be in the row, not just in the field.
    QCOMPARE(m_db->bindings(), QStringList {QStringLiteral("京A12345D=7996")});
}

// The second column is the text left after all keys. A key that cannot continue the plate is
// disabled, so its click leaves no trace.
void TestMainWindow::keyboardTyping_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("plate");
    QTest::newRow("plate") << QStringList {"京", "A", "1", "2", "3", "4", "5"} << "京A12345";
    QTest::newRow("digit second refused") << QStringList {"京", "1"} << "京";
    // Five digits after the letter fill seven places; a sixth digit would be the eighth character,
    // where only D or F fits.
    QTest::newRow("eighth key refused")
        << QStringList {"京", "A", "1", "2", "3", "4", "5", "6"} << "京A12345";
    QTest::newRow("large new-energy") << QStringList {"京", "A", "1", "2", "3", "4", "5", "D"} << "京A12345D";
    // Here the letter D stands third, and another letter and four digits follow, which also makes
    // eight characters.
    QTest::newRow("small new-energy") << QStringList {"粤", "B", "D", "A", "1", "2", "3", "4"} << "粤BDA1234";
    QTest::newRow("last character") << QStringList {"粤", "B", "1", "2", "3", "4", "学"} << "粤B1234学";
    // 港 belongs in the last place. Pressed third it is ignored, and the 1 after it takes the third
    // place.
    QTest::newRow("last character too early") << QStringList {"粤", "B", "港", "1"} << "粤B1";
    QTest::newRow("letter first") << QStringList {"W", "J", "1"} << "WJ1";
    QTest::newRow("backspace") << QStringList {"京", "A", "1", "退格"} << "京A";
    // After the removal the field is empty again and accepts a first character as at the
    // beginning.
    QTest::newRow("backspace to empty") << QStringList {"使", "退格", "领"} << "领";
    QTest::newRow("clear") << QStringList {"京", "A", "1", "清空", "沪", "B"} << "沪B";
}

void TestMainWindow::keyboardTyping()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, plate);
    MainWindow *w = start();
    QVERIFY(w);
    QVERIFY(pressKeys(keys));
    auto *edit = child<QLineEdit>(w, "lineEdit_CarPlnum");
    QCOMPARE(edit->text(), plate);
    // The cursor ends behind the last character, so further keys would continue the plate and not
    // land inside it.
    QCOMPARE(edit->cursorPosition(), plate.size());
    QCOMPARE(w->focusWidget(), edit);
}

// The first column brings the plate to a state, the second names the key to look at. The states
// depend on the position the next character would take.
void TestMainWindow::keyboardKeyStates_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("province first") << QStringList {} << "京" << true;
    QTest::newRow("letter first") << QStringList {} << "A" << true;
    QTest::newRow("backspace on empty") << QStringList {} << "退格" << false;
    QTest::newRow("clear on empty") << QStringList {} << "清空" << false;
    QTest::newRow("digit at position 2") << QStringList {"京"} << "1" << false;
    QTest::newRow("letter at position 2") << QStringList {"京"} << "A" << true;
    QTest::newRow("backspace after province") << QStringList {"京"} << "退格" << true;
    QTest::newRow("digit at position 3") << QStringList {"京", "A"} << "1" << true;
    // The next character would be the third, and 挂 fits in the last place only.
    QTest::newRow("last character at position 3") << QStringList {"京", "A"} << "挂" << false;
    // Six characters stand, so the next is the seventh, where 挂 is accepted.
    QTest::newRow("last character at position 7")
        << QStringList {"京", "A", "1", "2", "3", "4"} << "挂" << true;
    QTest::newRow("letter at position 8") << QStringList {"京", "A", "1", "2", "3", "4", "5"} << "A" << false;
    QTest::newRow("digit at position 8") << QStringList {"京", "A", "1", "2", "3", "4", "5"} << "0" << false;
    // 京A12345 has a digit in third place, so of the keys tried here for the eighth place D and F
    // are enabled, A and 0 are not.
    QTest::newRow("D after five digits") << QStringList {"京", "A", "1", "2", "3", "4", "5"} << "D" << true;
    QTest::newRow("F after five digits") << QStringList {"京", "A", "1", "2", "3", "4", "5"} << "F" << true;
    // 京AD1234 has the D in third place, so the eighth character is a digit, just the reverse of
    // the rows above.
    QTest::newRow("digit after 京AD1234") << QStringList {"京", "A", "D", "1", "2", "3", "4"} << "5" << true;
    QTest::newRow("letter after 京AD1234")
        << QStringList {"京", "A", "D", "1", "2", "3", "4"} << "A" << false;
    QTest::newRow("anything after 8")
        << QStringList {"京", "A", "1", "2", "3", "4", "5", "D"} << "1" << false;
    // Clearing does not depend on the room left: it stays possible when no digit can follow.
    QTest::newRow("clear on a full plate")
        << QStringList {"京", "A", "1", "2", "3", "4", "5"} << "清空" << true;
}

// Looks at the enabled state without pressing the key. That a disabled key also does nothing is
// tested by keyboardTyping().
void TestMainWindow::keyboardKeyStates()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, key);
    QFETCH(bool, enabled);
    QVERIFY(start());
    QVERIFY(pressKeys(keys));
    QPushButton *button = plateKey(key);
    QVERIFY(button);
    QCOMPARE(button->isEnabled(), enabled);
}

// Start and length describe a selection, with length 0 for a bare cursor. A result equal to the
// typed text means that the key has to be disabled, because the edit would not leave a possible
// plate.
void TestMainWindow::keyboardEditsAtCursor_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("plate");
    // The cursor stands behind 京A, so B becomes the third character and the digits move on by one.
    QTest::newRow("insert inside") << "京A123" << 2 << 0 << "B"
                                   << "京AB123";
    // The selected 京 is replaced. With no selection, as in the next row, the same key would give
    // 沪京A123, which is no plate.
    QTest::newRow("province over the first") << "京A123" << 0 << 1 << "沪"
                                             << "沪A123";
    QTest::newRow("province before the first") << "京A123" << 0 << 0 << "沪"
                                               << "京A123";
    QTest::newRow("digit over a letter") << "京AB12" << 2 << 1 << "3"
                                         << "京A312";
    // Position 1 is the second character. A digit there is refused even though it would replace a
    // character and not add one.
    QTest::newRow("digit over the second") << "京AB12" << 1 << 1 << "3"
                                           << "京AB12";
    // With the cursor at 3, the character before it is the first digit: 京A123 becomes 京A23.
    QTest::newRow("backspace inside") << "京A123" << 3 << 0 << "退格"
                                      << "京A23";
    // With the cursor at 1, backspace would remove 京 and leave A1, with a digit in second place.
    // So backspace too is refused when the rest is no plate.
    QTest::newRow("backspace leaving a digit second") << "京A1" << 1 << 0 << "退格"
                                                      << "京A1";
    // The three selected digits go at once, and 京A may still be continued.
    QTest::newRow("backspace of a selection") << "京A123" << 2 << 3 << "退格"
                                              << "京A";
}

void TestMainWindow::keyboardEditsAtCursor()
{
    QFETCH(QString, typed);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, key);
    QFETCH(QString, plate);
    // The fetched column named start hides the member function, hence this->.
    MainWindow *w = this->start();
    QVERIFY(w);
    auto *edit = child<QLineEdit>(w, "lineEdit_CarPlnum");
    // Opens the keyboard without pressing a key. Opening it gives the plate field the focus, so
    // this comes before the cursor is placed.
    QVERIFY(pressKeys({}));
    // Typed on a physical keyboard; the panel keys then work on from the cursor.
    typeText(edit, typed);
    QCOMPARE(edit->text(), typed);
    if (length > 0)
        edit->setSelection(start, length);
    else
        edit->setCursorPosition(start);
    QPushButton *button = plateKey(key);
    QVERIFY(button);
    // The key must know the result of the edit beforehand: it is enabled exactly when pressing it
    // would change the text.
    QCOMPARE(button->isEnabled(), plate != typed);
    // A disabled key is pressed too, to show that the click leaves the text as it was.
    QVERIFY(pressKeys({key}));
    QCOMPARE(edit->text(), plate);
    // After an insertion or a replacement the cursor stands behind the new character: B put in at
    // 2 leaves it at 3. Backspace is left out, as it adds none.
    if (plate != typed && key != QStringLiteral("退格"))
        QCOMPARE(edit->cursorPosition(), start + 1);
}

void TestMainWindow::bindNeedsBothFields_data()
{
    QTest::addColumn<bool>("withCard");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("error");
    QTest::newRow("no card") << false << "京A12345"
                             << "请检查射频识别卡是否正常";
    QTest::newRow("no plate") << true << ""
                              << "请输入车牌号";
}

// Each row leaves out one of the two fields, and the box has to name the missing one. What was
// already entered stays, so the operator adds just the rest.
void TestMainWindow::bindNeedsBothFields()
{
    QFETCH(bool, withCard);
    QFETCH(QString, plate);
    QFETCH(QString, error);
    MainWindow *w = start();
    QVERIFY(w);
    auto *card = child<QLineEdit>(w, "lineEdit_EPC");
    if (withCard)
        QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    typeText(child<QLineEdit>(w, "lineEdit_CarPlnum"), plate);
    // The start with a silent server has shown its own box; cleared here, it does not count
    // towards the one expected below.
    m_responder->clear();
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
    QCOMPARE(m_responder->shown().size(), 1);
    QCOMPARE(m_responder->shown().first().kind, 2);
    QCOMPARE(m_responder->shown().first().text, error);
    // A refused bind must not empty the fields as a successful one does.
    QCOMPARE(card->text(), withCard ? QStringLiteral("7996") : QString());
    QCOMPARE(child<QLineEdit>(w, "lineEdit_CarPlnum")->text(), plate);
    QVERIFY(m_db->bindings().isEmpty());
}

// The confirmation line said what the previous vehicle's bind did; a refused bind says so there
// instead, in red, and the field keeps its hint until its text changes.
void TestMainWindow::incompletePlateNotBound()
{
    MainWindow *w = start();
    QVERIFY(w);
    // With notice times this short, the confirmation line runs out well within the wait further
    // down.
    w->setNoticeTimings({50, 100});
    auto *plate = child<QLineEdit>(w, "lineEdit_CarPlnum");
    auto *hint = child<QLabel>(w, "lab_PlateHint");
    auto *confirmation = w->findChild<BindConfirmation *>();
    QVERIFY(confirmation);
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    typeText(plate, QStringLiteral("京B11111"));
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
    // The first vehicle is bound so that the line holds a good message, which the refused bind
    // then has to replace.
    QCOMPARE(confirmation->state(), BindConfirmation::State::Saved);
    QVERIFY(presentCard(kFrame4660, QStringLiteral("4660")));
    // Four characters may still become a plate, so typing them brings up no hint. It is the bind
    // that calls them incomplete.
    typeText(plate, QStringLiteral("京A12"));
    m_responder->clear();
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
    // Said beside the field and on the line, no box to close; nothing stored, nothing lost.
    QCOMPARE(hint->text(), QStringLiteral("车牌号不完整"));
    QVERIFY(hint->isVisible());
    QVERIFY(plate->styleSheet().contains(kRefusedBorder));
    QCOMPARE(confirmation->state(), BindConfirmation::State::NotBound);
    QCOMPARE(confirmation->text(), QStringLiteral("未绑定：车牌号不完整"));
    QVERIFY(confirmation->isVisible());
    QVERIFY(confirmation->styleSheet().contains(StateBanner::badColour().name()));
    QVERIFY(shownTexts().isEmpty());
    // The first vehicle's row alone: the refused bind wrote nothing, not even a shortened plate.
    QCOMPARE(m_db->bindings(), QStringList {QStringLiteral("京B11111=7996")});
    QCOMPARE(plate->text(), QStringLiteral("京A12"));
    QCOMPARE(child<QLineEdit>(w, "lineEdit_EPC")->text(), QStringLiteral("4660"));
    BindingOutboxStats stats;
    // The assistant's calls return 0 on success. The one pending entry is the first vehicle's
    // binding, as nothing answers at the stored port.
    QCOMPARE(m_SqliteAssistant->Select_BindingOutboxStats(stats), 0L);
    QCOMPARE(stats.pending, 1);
    // The line's time runs out; the field's hint and red stay while the text is unchanged.
    QTRY_COMPARE(confirmation->state(), BindConfirmation::State::None);
    QVERIFY(hint->isVisible());
    QVERIFY(plate->styleSheet().contains(kRefusedBorder));

    // Finished, it goes.
    typeText(plate, QStringLiteral("345"));
    QVERIFY(!hint->isVisible());
    // The field held 京A12, so the three digits typed after it make 京A12345, and hint and border go
    // with the change of text.
    QVERIFY(!plate->styleSheet().contains(kRefusedBorder));
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
    // The row of the vehicle bound second comes first here, so the list is not in the order of
    // binding.
    QCOMPARE(
        m_db->bindings(), (QStringList {QStringLiteral("京A12345=4660"), QStringLiteral("京B11111=7996")}));
    QVERIFY(shownTexts().isEmpty());
}

// A keystroke or paste that cannot continue a plate stays, in red with the rule, until the text changes.
void TestMainWindow::refusedKeystrokeShown()
{
    MainWindow *w = start();
    QVERIFY(w);
    auto *plate = child<QLineEdit>(w, "lineEdit_CarPlnum");
    auto *hint = child<QLabel>(w, "lab_PlateHint");
    QVERIFY(!hint->isVisible());
    typeText(plate, QStringLiteral("京A"));
    QVERIFY(!plate->styleSheet().contains(kRefusedBorder));
    // A lower-case letter in third place cannot continue a plate. It is neither dropped nor turned
    // into B.
    QTest::keyClick(plate, 'b');
    QCOMPARE(plate->text(), QStringLiteral("京Ab"));
    QVERIFY2(plate->styleSheet().contains(kRefusedBorder), qPrintable(plate->styleSheet()));
    QCOMPARE(hint->text(), QStringLiteral("第3位只能是大写字母或数字"));
    QVERIFY(hint->isVisible());
    // No timer takes it away: only a change of the text does.
    QVERIFY(!plate->findChild<QTimer *>());
    // Removing the character is a change of the text like any other, so hint and border are gone
    // at once.
    QTest::keyClick(plate, Qt::Key_Backspace);
    QVERIFY(!hint->isVisible());
    QVERIFY(!plate->styleSheet().contains(kRefusedBorder));
    QTest::keyClick(plate, '1');
    QVERIFY(!hint->isVisible());

    // A paste stays whole, and says why it cannot be bound.
    QApplication::clipboard()->setText(QStringLiteral("2345\n"));
    plate->paste();
    // The line feed has to be still in the text: dropped silently, the field would look right and
    // hold something other than what was pasted.
    QCOMPARE(plate->text(), QStringLiteral("京A12345\n"));
    QVERIFY(plate->styleSheet().contains(kRefusedBorder));
    QCOMPARE(hint->text(), QStringLiteral("第8位不能是换行"));
}

// Typed on a physical keyboard, a value one key too long is neither cut to another valid value nor
// stored: shown as typed, refused with the rule, and what runs stays as it was.
void TestMainWindow::typedValueNeverChanged_data()
{
    // Two texts are expected: the hint shown while typing, and the refusal at the button, which
    // names the reason again.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("refusal");
    // Cut to seven characters this would be the valid plate of another vehicle, which is why it
    // may not be shortened.
    QTest::newRow("plate") << QByteArray("lineEdit_CarPlnum") << "京A123456"
                           << "第8位只能是D或F"
                           << "未绑定：第8位只能是D或F";
    // 256 is one above the largest part of an address, and its first two digits alone would be
    // valid.
    QTest::newRow("address") << QByteArray("lineEdit_serverIP") << "256.1.1.1"
                             << "每段数字0–255"
                             << "请改正服务器IP：每段数字0–255";
    // One above the highest port; cut by one digit it would be 6553, a valid but wrong port.
    QTest::newRow("port") << QByteArray("lineEdit_serverPort") << "65536"
                          << "端口1–65535"
                          << "请改正服务器端口：端口1–65535";
}

void TestMainWindow::typedValueNeverChanged()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, typed);
    QFETCH(QString, hint);
    QFETCH(QString, refusal);
    MainWindow *w = start();
    QVERIFY(w);
    // The field decides what else differs: the page, the button and the way the refusal is told.
    const bool plate = field == "lineEdit_CarPlnum";
    // A card is presented so that the plate is the sole reason left to refuse the bind.
    if (plate)
        QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    else
        openSettingsPage();
    auto *edit = child<QLineEdit>(w, field.constData());
    // The settings fields begin with the current values, and without this the typed text would be
    // added to them.
    edit->clear();
    // Key by key, as a fast typist would.
    typeText(edit, typed);
    QCOMPARE(edit->text(), typed);
    QVERIFY(edit->styleSheet().contains(kRefusedBorder));
    // The hint is a label inside the field itself, and there may be just one: a second would mean
    // that hints pile up.
    const auto notes = edit->findChildren<QLabel *>();
    QCOMPARE(notes.size(), 1);
    QVERIFY(notes.first()->isVisible());
    QCOMPARE(notes.first()->text(), hint);
    // The rule beside or under the text, never over it: what was typed is read whole. Compared by
    // their letters' outlines, as the eye sees them.
    QLabel *note = notes.first();
    const QFontMetrics fieldMetrics(edit->font());
    // The rectangle is relative to the baseline, so its top is negative for letters that rise
    // above it.
    const QRect typedLetters = fieldMetrics.tightBoundingRect(typed);
    // The cursor's rectangle tells where the line of text really lies in the field, whatever
    // margins the style adds.
    const QRect line = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // Line top plus ascent gives the baseline, and the letters' negative top leads up from there.
    // With a line top of 4, an ascent of 12 and letters starting at −9, the area begins at 7.
    const QRect typedArea(edit->contentsRect().left(),
        line.top() + fieldMetrics.ascent() + typedLetters.top(), fieldMetrics.horizontalAdvance(typed),
        typedLetters.height());
    // A function and not a fixed rectangle, so that each try of the wait below measures the note
    // where it is then.
    const auto noteArea = [note] {
        const QFontMetrics metrics(note->font());
        const QRect letters = metrics.tightBoundingRect(note->text());
        // Assumes the label centres its text vertically: half the spare height plus the ascent
        // leads to the baseline. For a label at y 30, 20 high, with a font 16 high and an ascent
        // of 13, that is 30 + 2 + 13 = 45.
        const int baseline = note->y() + (note->height() - metrics.height()) / 2 + metrics.ascent();
        return QRect(note->x(), baseline + letters.top(), note->width(), letters.height());
    };
    // Tried repeatedly, since the note may still be placed by a layout that has not run. On
    // failure the message gives both rectangles.
    QTRY_VERIFY2(!noteArea().intersects(typedArea),
        qPrintable(QStringLiteral("note %1,%2 %3x%4, text %5,%6 %7x%8")
                       .arg(noteArea().x())
                       .arg(noteArea().y())
                       .arg(noteArea().width())
                       .arg(noteArea().height())
                       .arg(typedArea.x())
                       .arg(typedArea.y())
                       .arg(typedArea.width())
                       .arg(typedArea.height())));

    m_responder->clear();
    QVERIFY(clickSettled(child<QPushButton>(w, plate ? "pbn_Bind" : "pbn_sure")));
    QCOMPARE(edit->text(), typed);
    QVERIFY(notes.first()->isVisible());
    if (plate) {
        // For the plate the refusal stands in the confirmation line and there is no box to close.
        // The card stays for the corrected attempt.
        QVERIFY(shownTexts().isEmpty());
        QCOMPARE(w->findChild<BindConfirmation *>()->text(), refusal);
        QVERIFY(m_db->bindings().isEmpty());
        QCOMPARE(child<QLineEdit>(w, "lineEdit_EPC")->text(), QStringLiteral("7996"));
        return;
    }
    // On the settings page the refusal comes in a box, and the page stays in front with the text
    // as typed.
    QCOMPARE(shownTexts(), QStringList {refusal});
    QCOMPARE(m_responder->shown().first().kind, 2);
    QCOMPARE(child<QStackedWidget>(w, "stackedWidget")->currentWidget(), child<QWidget>(w, "page_2"));
    QCOMPARE(m_db->get(ServerIP), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_db->get(ServerProt), QStringLiteral("9"));
    // The reader's port was never stored, so a value here would show that the save had written
    // part of the settings.
    QCOMPARE(m_db->get(ComName), QString());
    QCOMPARE(DataBase_ServerIP, QStringLiteral("127.0.0.1"));
    // The running link is asked too: a refused save must not change it any more than the database.
    QCOMPARE(w->core()->serverLink()->serverHost(), QStringLiteral("127.0.0.1"));
    QCOMPARE(w->core()->serverLink()->serverPort(), quint16(9));
}

// A large new-energy plate typed on a physical keyboard is bound whole, not cut to another
// vehicle's 7-character plate.
void TestMainWindow::largeNewEnergyPlateTyped()
{
    MainWindow *w = start();
    QVERIFY(w);
    // The seven-character plate already exists with another card. If the last letter were lost on
    // the way, this row would be the one changed.
    QVERIFY(
        m_SqliteAssistant->Insert_CarIDConfigInfo(QStringLiteral("京A12345"), QStringLiteral("4660")) == 0);
    auto *plate = child<QLineEdit>(w, "lineEdit_CarPlnum");
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    typeText(plate, QStringLiteral("京A12345D"));
    QCOMPARE(plate->text(), QStringLiteral("京A12345D"));
    m_responder->clear();
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
    // Two rows, each with its own card: the plates count as different vehicles, and there was no
    // question to rebind.
    QCOMPARE(
        m_db->bindings(), (QStringList {QStringLiteral("京A12345=4660"), QStringLiteral("京A12345D=7996")}));
    QVERIFY(shownTexts().isEmpty());
}

// The test presents card 4660 for plate 京A12345. The first column says what is bound before, and
// from that follow the question and the rows after each answer.
void TestMainWindow::rebindingAsks_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("rebind");
    QTest::addColumn<QStringList>("after");
    const QStringList plateBound {QStringLiteral("京A12345=7996")};
    const QStringList cardBound {QStringLiteral("京B11111=4660")};
    const QStringList both = plateBound + cardBound;
    const QString plateQuestion = QStringLiteral("车牌 京A12345 已绑定卡 7996，改为 4660？");
    QTest::newRow("plate bound, cancel") << plateBound << plateQuestion << false << plateBound;
    // The plate keeps one row, now with the new card.
    QTest::newRow("plate bound, rebind")
        << plateBound << plateQuestion << true << QStringList {QStringLiteral("京A12345=4660")};
    QTest::newRow("card bound elsewhere, cancel")
        << cardBound << QStringLiteral("卡 4660 已绑定 京B11111，改绑到 京A12345？") << false << cardBound;
    // Rebinding the card adds the new plate and leaves the old plate's row in place, so both rows
    // name 4660 afterwards.
    QTest::newRow("card bound elsewhere, rebind")
        << cardBound << QStringLiteral("卡 4660 已绑定 京B11111，改绑到 京A12345？") << true
        << QStringList {QStringLiteral("京A12345=4660"), QStringLiteral("京B11111=4660")};
    // When plate and card are both taken, the question about the plate comes first, and the card's
    // binding follows on a second line.
    QTest::newRow("both, cancel") << both << plateQuestion + QStringLiteral("\n卡 4660 已绑定 京B11111")
                                  << false << both;
}

// Runs the question with the responder held back, so the open box can be looked at and answered by
// its own buttons.
void TestMainWindow::rebindingAsks()
{
    QFETCH(QStringList, before);
    QFETCH(QString, question);
    QFETCH(bool, rebind);
    QFETCH(QStringList, after);
    // Splits a row such as 京A12345=7996 at the equals sign into plate and card. The rows are put
    // straight into the table, so they add nothing to the outbox counts checked later.
    for (const QString &row : qAsConst(before))
        QCOMPARE(m_SqliteAssistant->Insert_CarIDConfigInfo(
                     row.section(QLatin1Char('='), 0, 0), row.section(QLatin1Char('='), 1)),
            0L);
    MainWindow *w = start();
    QVERIFY(w);
    auto *plate = child<QLineEdit>(w, "lineEdit_CarPlnum");
    auto *card = child<QLineEdit>(w, "lineEdit_EPC");
    QVERIFY(presentCard(kFrame4660, QStringLiteral("4660")));
    typeText(plate, QStringLiteral("京A12345"));
    m_responder->clear();
    // Without this the responder would close the question before its buttons could be checked.
    m_responder->setAnswering(false);
    child<QPushButton>(w, "pbn_Bind")->click();
    // The click's handler has returned before the question opens.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!(qobject_cast<frmMessageBox *>(widget) && widget->isVisible()));
    // The wait runs the event loop, and that is where the question opens.
    QTRY_VERIFY_WITH_TIMEOUT(m_responder->openBox(), 5000);
    frmMessageBox *box = m_responder->openBox();
    QCOMPARE(shownTexts(), QStringList {question});
    QCOMPARE(m_responder->shown().first().kind, 1);
    auto *ok = box->findChild<QPushButton *>(QStringLiteral("btnOk"));
    auto *cancel = box->findChild<QPushButton *>(QStringLiteral("btnCancel"));
    QCOMPARE(ok->text(), QStringLiteral("改绑"));
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    // Cancel is the default button, so a stray press of Enter does not change a binding.
    QVERIFY(cancel->isDefault());
    QVERIFY(!ok->isDefault());
    // Nothing is stored while the question is open.
    QCOMPARE(m_db->bindings(), before);

    (rebind ? ok : cancel)->click();
    // Filled by the assistant in both branches: a rebind has to queue one entry to send, a cancel
    // none.
    BindingOutboxStats stats;
    if (rebind) {
        // The store is written after the answer has passed through the event loop, so the rows are
        // waited for and not read at once.
        QTRY_COMPARE_WITH_TIMEOUT(m_db->bindings(), after, 5000);
        // The fields are emptied by the window after the commit, so it has to come to rest before
        // they are read.
        QVERIFY(windowSettled(w));
        QVERIFY(card->text().isEmpty());
        QVERIFY(plate->text().isEmpty());
        QCOMPARE(m_SqliteAssistant->Select_BindingOutboxStats(stats), 0L);
        QCOMPARE(stats.pending, 1);
    } else {
        // The answer comes through the event loop: give it the time a rebind takes.
        // The answer comes through the event loop, before the closed box is deleted.
        QTRY_VERIFY_WITH_TIMEOUT(!m_responder->openBox(), 5000);
        // Cancelled, rows, card and plate are as before the click, so the operator can correct one
        // of them.
        QCOMPARE(m_db->bindings(), after);
        QCOMPARE(card->text(), QStringLiteral("4660"));
        QCOMPARE(plate->text(), QStringLiteral("京A12345"));
        QCOMPARE(m_SqliteAssistant->Select_BindingOutboxStats(stats), 0L);
        QCOMPARE(stats.pending, 0);
        // The bind button works again after the answer: the same question comes back.
        m_responder->clear();
        QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
        // A bind button still locked by the cancelled attempt would let this wait run out.
        QTRY_VERIFY_WITH_TIMEOUT(m_responder->openBox(), 5000);
        QCOMPARE(shownTexts(), QStringList {question});
        m_responder->openBox()->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    }
    m_responder->setAnswering(true);
    // One question since the last clear: the first one after a rebind, the repeated one after a
    // cancel.
    QCOMPARE(shownTexts().size(), 1);
}

void TestMainWindow::samePairAgainNotAsked()
{
    // The pair is stored before the window starts, just as it will be bound again.
    QCOMPARE(
        m_SqliteAssistant->Insert_CarIDConfigInfo(QStringLiteral("京A12345"), QStringLiteral("7996")), 0L);
    MainWindow *w = start();
    QVERIFY(w);
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    typeText(child<QLineEdit>(w, "lineEdit_CarPlnum"), QStringLiteral("京A12345"));
    m_responder->clear();
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
    QVERIFY(child<QLineEdit>(w, "lineEdit_CarPlnum")->text().isEmpty());
    BindingOutboxStats stats;
    QCOMPARE(m_SqliteAssistant->Select_BindingOutboxStats(stats), 0L);
    // The repeated pair is queued for the server even though the row does not change, so binding
    // again can serve to send again.
    QCOMPARE(stats.pending, 1);
    QCOMPARE(m_db->bindings(), QStringList {QStringLiteral("京A12345=7996")});
    QVERIFY(shownTexts().isEmpty());
}

// Three cards in turn: the first, a new one with no plate typed and a new one over a plate already
// begun. Only the last is a change the operator might miss, and it is highlighted.
void TestMainWindow::cardReadTimeAndHighlight()
{
    MainWindow *w = start();
    QVERIFY(w);
    // The real figure, without waiting it out.
    QCOMPARE(child<QTimer>(w, "m_CardHighlight")->interval(), 3000);
    // Shortens the highlight to 150 ms for this window, so that its end is seen within the wait
    // below.
    w->setNoticeTimings({150});
    auto *card = child<QLineEdit>(w, "lineEdit_EPC");
    auto *plate = child<QLineEdit>(w, "lineEdit_CarPlnum");
    auto *readAt = child<QLabel>(w, "lab_CardTime");
    QVERIFY(!readAt->isVisible());
    // Anchored at both ends, so the label may hold nothing but the words and a time such as
    // 08:15:30.
    const QRegularExpression stamp(QStringLiteral("\\A读取于 \\d\\d:\\d\\d:\\d\\d\\z"));

    // The first card, and a new one with no plate typed: no highlight.
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    QVERIFY2(stamp.match(readAt->text()).hasMatch(), qPrintable(readAt->text()));
    QVERIFY(readAt->isVisible());
    QVERIFY(!card->styleSheet().contains(kNewCardColour));
    QVERIFY(presentCard(kFrame4660, QStringLiteral("4660")));
    QVERIFY(!card->styleSheet().contains(kNewCardColour));

    // Another card while the plate is being typed.
    typeText(plate, QStringLiteral("京A1"));
    // The plate field holds an unfinished plate, so the operator may be looking there while the
    // card changes.
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    QVERIFY2(card->styleSheet().contains(kNewCardColour), qPrintable(card->styleSheet()));
    // The highlight goes by itself, with no click or key.
    QTRY_VERIFY(!card->styleSheet().contains(kNewCardColour));

    // A binding empties the field and its time.
    typeText(plate, QStringLiteral("2345"));
    // The digits complete 京A1 to 京A12345, so this bind is accepted and the time label goes with
    // the card number.
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
    QVERIFY(card->text().isEmpty());
    QVERIFY(!readAt->isVisible());
}

void TestMainWindow::bindWithoutConnection()
{
    MainWindow *w = start(false);
    QVERIFY(w);
    // start() has already waited for this box, so the check states the situation of the test: the
    // server did not answer.
    QTRY_VERIFY_WITH_TIMEOUT(
        shownTexts().contains(QStringLiteral("服务器IP：127.0.0.1异常，请检查服务器连接")), 5000);
    auto *card = child<QLineEdit>(w, "lineEdit_EPC");
    auto *plate = child<QLineEdit>(w, "lineEdit_CarPlnum");
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    typeText(plate, QStringLiteral("京A12345"));
    m_responder->clear();
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_Bind")));
    // Saved and queued: nothing to resend by hand, so no box, and the fields are free for the next.
    QVERIFY(card->text().isEmpty());
    QVERIFY(plate->text().isEmpty());
    // The binding is in the database without any server, and the table does not tell whether it
    // has been sent.
    QCOMPARE(m_db->bindings(), QStringList {QStringLiteral("京A12345=7996")});
    auto *outbox = child<QLabel>(w, "lab_BindingsText");
    // The banner counts the queued bindings. It is waited for, because the figure arrives after
    // the fields have been emptied.
    QTRY_COMPARE_WITH_TIMEOUT(outbox->text(), QStringLiteral("待发送 1"), 5000);
    QVERIFY(outbox->isVisible());
    QVERIFY(outbox->styleSheet().contains(StateBanner::waitColour().name()));
    QVERIFY(shownTexts().isEmpty());
    // Closing says what is left.
    m_responder->answer(QuestionAnswer::Cancel);
    // Cancelled, the window stays open and cleanup() takes it down; what is wanted here is the
    // text of the question.
    QVERIFY(!w->close());
    QCOMPARE(shownTexts(),
        QStringList {QStringLiteral("还有 1 条绑定未发送，下次启动后自动发送\n确定要关闭了吗？")});
}

void TestMainWindow::serverAnswersPing_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("answers") << true;
    QTest::newRow("silent") << false;
}

// The same listening server in both rows; just the probe's answer differs. It may decide about the
// box and the log line, not about connecting.
void TestMainWindow::serverAnswersPing()
{
    QFETCH(bool, answers);
    SimServer server;
    QVERIFY(startServer(&server));
    QSignalSpy frames(&server, &SimServer::frameReceived);
    QVERIFY(start(answers));
    // The probe has run once by the time start() returns. The count is compared again at the end,
    // so that a repeated test would show.
    QCOMPARE(m_probe->runs, 1);
    const QString box = QStringLiteral("服务器IP：127.0.0.1异常，请检查服务器连接");
    // Either way the station connects: a server that missed its ping may be there all the same.
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 10000);
    // The first frame on a new connection has op code 0x00, the registration.
    QCOMPARE(frames.first().at(0).value<quint8>(), quint8(0x00));
    QCOMPARE(server.connectionCount(), 1);
    if (answers) {
        QVERIFY(!shownTexts().contains(box));
        QVERIFY(LogCapture::contains(QStringLiteral("QtPing(serIp): true")));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(shownTexts().count(box), 1, 5000);
        QVERIFY(LogCapture::contains(QStringLiteral("QtPing(serIp): false")));
    }
    // One log line for one run of the probe, whichever answer it gave.
    QCOMPARE(LogCapture::count(QStringLiteral("QtPing(serIp):")), 1);
    QCOMPARE(m_probe->runs, 1);
}

// The ping fails and nothing listens yet: the box, and the link keeps trying until the server is up.
void TestMainWindow::pingFailsServerComesLater()
{
    quint16 port = 0;
    {
        // This listener only finds a free port. It closes at the end of the block, so nothing
        // listens there until the simulated server takes the same port later.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    // Stored before start(), which is when the link takes its port.
    QVERIFY(m_db->set(ServerProt, QString::number(port)));
    MainWindow *w = start(false);
    QVERIFY(w);
    auto *status = child<QLabel>(w, "lab_ServerText");
    QTRY_VERIFY_WITH_TIMEOUT(
        shownTexts().contains(QStringLiteral("服务器IP：127.0.0.1异常，请检查服务器连接")), 5000);
    // Since when it is down: the first failure's minute, kept through the retries.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().endsWith(QStringLiteral(" 起未连接")), 5000);
    // Keeps the label's text as it was at this moment, so that the pattern and the failure message
    // refer to the same value.
    const QString downSince = status->text();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^服务器 \\d\\d:\\d\\d 起未连接$")).match(downSince).hasMatch(),
        qPrintable(downSince));
    // Several attempts fail (one every 2 s) before the server comes.
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains(QStringLiteral("connection failed")), 5000);

    // Set up by hand and not with startServer(), which would choose a new port while the link
    // keeps trying the stored one.
    SimServer server;
    server.setSignKey(kKey);
    QSignalSpy frames(&server, &SimServer::frameReceived);
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    // The link finds the server on its own: nothing in the window is clicked between the failure
    // and this frame.
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 10000);
    QCOMPARE(frames.first().at(0).value<quint8>(), quint8(0x00));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("服务器 已连接"), 5000);
    // The attempts go on every 200 ms here, but the failure is logged once and not for each of
    // them.
    QCOMPARE(LogCapture::count(QStringLiteral("connection failed")), 1);
}

// Each row names a situation that the test sets up, the pattern for the label and the colour that
// goes with it.
void TestMainWindow::serverStatusLabel_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    QTest::newRow("connected") << "listening"
                               << "^服务器 已连接$" << StateBanner::goodColour().name();
    // Neither good nor bad yet, so the label has the waiting colour and no time.
    QTest::newRow("connecting") << "backlog full"
                                << "^服务器 正在连接$" << StateBanner::waitColour().name();
    QTest::newRow("not connected") << "nothing listens"
                                   << "^服务器 \\d\\d:\\d\\d 起未连接$" << StateBanner::badColour().name();
    // The time is optional in this pattern: both the bare 未连接 and the form with the time since
    // when are accepted.
    QTest::newRow("no key") << "no key"
                            << "^服务器 (\\d\\d:\\d\\d 起)?未连接$" << StateBanner::badColour().name();
}

// Files others may read that the start could not make owner-only stay in the banner's fault line.
void TestMainWindow::wideFilesInTheFaultLine()
{
    DataBase_WideFiles =
        QStringList {QStringLiteral("/srv/station/KV_DATA"), QStringLiteral("/srv/station/log")};
    // The list is filled before this call, so that the window finds it at its start; cleanup()
    // empties it again.
    MainWindow *w = start(true);
    QVERIFY(w);
    auto *fault = child<QLabel>(w, "lab_FaultText");
    QTRY_VERIFY_WITH_TIMEOUT(fault->isVisible(), 5000);
    // Checked with contains(), as the fault line may say other things as well. The paths are
    // joined by a full-width comma.
    QVERIFY2(fault->text().contains(QStringLiteral("其他用户可读取：/srv/station/KV_DATA，/srv/station/log")),
        qPrintable(fault->text()));
}

// The label beside the reader's follows the link's real state.
void TestMainWindow::serverStatusLabel()
{
    QFETCH(QString, situation);
    QFETCH(QString, text);
    QFETCH(QString, style);
    SimServer server;
    // Lives until the end of the test, because the pending connect lasts just as long as the full
    // backlog does.
    std::unique_ptr<FullBacklogListener> backlog;
    quint16 port = 0;
    if (situation == QLatin1String("listening") || situation == QLatin1String("no key")) {
        QVERIFY(startServer(&server));
        port = server.serverPort();
    } else if (situation == QLatin1String("nothing listens")) {
        // As above, a listener that is closed again leaves a port on which a connect is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    } else {
        // A connect stays pending until the link gives up.
        backlog = std::make_unique<FullBacklogListener>();
        QVERIFY(backlog->isReady());
        port = backlog->port();
    }
    QVERIFY(m_db->set(ServerProt, QString::number(port)));
    // The key is taken away just while the window starts.
    if (situation == QLatin1String("no key"))
        SignKey::set(QByteArray());
    MainWindow *w = start(true);
    // Put back before the pointer is checked: a failed QVERIFY leaves the function, and the tests
    // after it would run without a key.
    SignKey::set(kKey);
    QVERIFY(w);
    // Beside the reader's state in the banner.
    auto *status = child<QLabel>(w, "lab_ServerText");
    auto *reader = child<QLabel>(w, "lab_ReaderText");
    QVERIFY(child<StateBanner>(w, "StateBanner")->isAncestorOf(status));
    // Compared in the window's coordinates: the reader's label stands to the left of the server's.
    QVERIFY(reader->mapTo(w, QPoint()).x() < status->mapTo(w, QPoint()).x());
    // text: a pattern of the whole line.
    QTRY_VERIFY2_WITH_TIMEOUT(
        QRegularExpression(text).match(status->text()).hasMatch(), qPrintable(status->text()), 5000);
    QVERIFY2(status->styleSheet().contains(style), qPrintable(status->styleSheet()));
    auto *fault = child<QLabel>(w, "lab_FaultText");
    // A missing key is a fault of the station's own setup, so it is named in the fault line. In
    // the other situations that line stays hidden.
    if (situation == QLatin1String("no key")) {
        QCOMPARE(fault->text(), QStringLiteral("未配置签名密钥，不能向服务器发送"));
        QVERIFY(fault->isVisible());
    } else {
        QVERIFY(!fault->isVisible());
    }
    if (situation == QLatin1String("listening")) {
        // Lost: the link backs off and the item turns red with the time, then green again.
        server.disconnectAll();
        // The pause before the next attempt is 200 ms, so the red state is short; the wait has to
        // catch it before the link is back.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().endsWith(QStringLiteral(" 起未连接")), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("服务器 已连接"), 5000);
    }
}

// A refusal whose box nobody closes: the link keeps heartbeating and reading replies, and 20 refusals
// are still one box.
void TestMainWindow::refusalBoxLeftOpen()
{
    // This server answers bindings with a refusal, while registration and heartbeats go on as
    // usual.
    SimServer server;
    server.setRefuseBindings(true);
    QVERIFY(startServer(&server));
    QSignalSpy frames(&server, &SimServer::frameReceived);
    const auto count = [&frames](quint8 opCode) {
        int n = 0;
        for (const auto &frame : qAsConst(frames))
            n += frame.at(0).value<quint8>() == opCode ? 1 : 0;
        return n;
    };
    QVERIFY(start(true));
    // Waits for the registration, so the first binding goes out over a standing connection.
    QTRY_COMPARE_WITH_TIMEOUT(count(0x00), 1, 10000);
    // From here boxes stay open, as with nobody at the panel.
    m_responder->setAnswering(false);
    m_responder->clear();
    auto *plate = child<QLineEdit>(m_window.get(), "lineEdit_CarPlnum");
    auto *bind = child<QPushButton>(m_window.get(), "pbn_Bind");
    const QString refused =
        QStringLiteral("数据发送失败，请重新发送\n京A12345（卡 7996）被服务器拒绝，可在最近绑定中重新发送");

    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    typeText(plate, QStringLiteral("京A12345"));
    QVERIFY(clickSettled(bind));
    QTRY_VERIFY_WITH_TIMEOUT(m_responder->openBox(), 10000);
    // The count so far is the starting point, so heartbeats from before the box do not help to
    // pass the wait.
    const int beats = count(0x05);
    // Ten seconds with the box open: heartbeats every two seconds, all answered.
    QTRY_VERIFY_WITH_TIMEOUT(count(0x05) >= beats + 5, 15000);

    // Other vehicles, other cards: nothing to ask before binding them.
    for (int i = 1; i < 20; ++i) {
        // Cards 1001 to 1019 go with plates 京A20001 to 京A20019. No pair shares a plate or card
        // with another, so no rebinding question gets in between.
        QVERIFY(presentCard(CardFrame::encode(1000 + i), QString::number(1000 + i)));
        typeText(plate, QStringLiteral("京A%1").arg(20000 + i));
        QVERIFY(clickSettled(bind));
    }
    // Every reply was read and reacted to, while the one box stayed open.
    QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(QStringLiteral("repeat dropped")), 19, 15000);
    // The first binding and nineteen more, each sent once: a refused binding is not sent again on
    // its own.
    QCOMPARE(count(0x06), 20);
    QCOMPARE(shownTexts(), QStringList {refused});
    const auto boxes = QApplication::topLevelWidgets();
    int open = 0;
    // Counts the boxes really on the screen. The responder's list tells what was shown, which is
    // not the same as what is still open.
    for (QWidget *widget : boxes)
        open += qobject_cast<frmMessageBox *>(widget) && widget->isVisible() ? 1 : 0;
    QCOMPARE(open, 1);
    // One more heartbeat after the last refusal shows that the link is still at work at the end
    // too.
    const int later = count(0x05);
    QTRY_VERIFY_WITH_TIMEOUT(count(0x05) >= later + 1, 5000);
    // Lets the responder close the box, so none stays open into the next test.
    m_responder->setAnswering(true);
    QTRY_VERIFY_WITH_TIMEOUT(!myHelper::isPostedMessageBoxOpen(refused), 5000);
}

// Follows two bindings of one plate all the way: field, database row and the exact bytes the
// server receives.
void TestMainWindow::bindingsReachServer()
{
    SimServer server;
    QVERIFY(startServer(&server));
    QSignalSpy frames(&server, &SimServer::frameReceived);
    QVERIFY(start(true));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 10000);
    auto *plate = child<QLineEdit>(m_window.get(), "lineEdit_CarPlnum");
    auto *card = child<QLineEdit>(m_window.get(), "lineEdit_EPC");
    auto *bind = child<QPushButton>(m_window.get(), "pbn_Bind");
    m_responder->clear();

    // The plate goes out as it stands; the same plate again, rebound after the question, keeps one
    // row with the newer card.
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    typeText(plate, QStringLiteral("京A12345"));
    QVERIFY(clickSettled(bind));
    QVERIFY(card->text().isEmpty());
    QVERIFY(plate->text().isEmpty());
    // The focus is back in the plate field, so the next plate can be typed without touching it.
    QCOMPARE(m_window->focusWidget(), plate);
    QCOMPARE(m_db->bindings(), QStringList {QStringLiteral("京A12345=7996")});

    QVERIFY(presentCard(kFrame4660, QStringLiteral("4660")));
    typeText(plate, QStringLiteral("京A12345"));
    // Sets the answer before the click, since the question is answered as soon as it opens.
    m_responder->answer(QuestionAnswer::Ok);
    QVERIFY(clickSettled(bind));
    // Rebinding passes through the question and the event loop, so the changed row is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(m_db->bindings(), QStringList {QStringLiteral("京A12345=4660")}, 5000);
    QVERIFY(windowSettled(m_window.get()));
    QVERIFY(card->text().isEmpty());
    QVERIFY(plate->text().isEmpty());

    QList<QByteArray> bindings;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The list is rebuilt at each try of the wait; without clearing it, frames would be
            // counted again each time.
            bindings.clear();
            for (const auto &frame : qAsConst(frames)) {
                if (frame.at(0).value<quint8>() == 0x06)
                    bindings << frame.at(1).toByteArray();
            }
            return bindings.size() == 2;
        }(),
        10000);
    // Compared byte for byte: the order of the two fields, the missing spaces and the UTF-8 form
    // of 京 all count. The first binding has to arrive first and with the old card.
    QCOMPARE(bindings.at(0), QStringLiteral("{\"plateNum\":\"京A12345\",\"vehicleId\":\"7996\"}").toUtf8());
    QCOMPARE(bindings.at(1), QStringLiteral("{\"plateNum\":\"京A12345\",\"vehicleId\":\"4660\"}").toUtf8());
    QCOMPARE(shownTexts(), QStringList {QStringLiteral("车牌 京A12345 已绑定卡 7996，改为 4660？")});
}

// A log folder that cannot be written costs log lines, never a binding.
void TestMainWindow::bindsWhileTheLogCannotBeWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString blocked = dir.filePath(QStringLiteral("log"));
    {
        // The block closes the file at once. What matters is that the name is taken by a file, so
        // no folder can be made there.
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly)); // a file where the folder should be
    }
    SimServer server;
    QVERIFY(startServer(&server));
    QSignalSpy frames(&server, &SimServer::frameReceived);
    // The folder is set before the log starts, so that its very first entry already meets the
    // fault.
    AppLog::setFolder(blocked);
    Singleton<AppLog>::getInstance().start();
    // Its destructor also runs when a QVERIFY leaves the function early. It is declared after the
    // temporary folder and so runs before that folder is removed.
    struct Restore
    {
        ~Restore()
        {
            // The log's stop drops every handler; the capture is set up again in its place.
            Singleton<AppLog>::getInstance().stop();
            LogCapture::uninstall();
            LogCapture::install();
        }
    } restore;
    // An entry is needed to bring the fault about; the next line then shows that the log has
    // noticed it.
    qDebug() << "first entry into a folder that is a file";
    QVERIFY(!AppLog::writeError().isEmpty());

    // start() itself waits for a captured line, so the capture has to work beside the failing log.
    QVERIFY(start(true));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 10000);
    auto *plate = child<QLineEdit>(m_window.get(), "lineEdit_CarPlnum");
    m_responder->clear();
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    typeText(plate, QStringLiteral("京A12345"));
    QVERIFY(clickSettled(child<QPushButton>(m_window.get(), "pbn_Bind")));
    QVERIFY(plate->text().isEmpty());
    QCOMPARE(m_db->bindings(), QStringList {QStringLiteral("京A12345=7996")});
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const auto &frame : qAsConst(frames)) {
                // The first binding frame decides. If its content were wrong, the result would
                // stay false and the wait would run out.
                if (frame.at(0).value<quint8>() == 0x06)
                    return frame.at(1).toByteArray()
                        == QStringLiteral("{\"plateNum\":\"京A12345\",\"vehicleId\":\"7996\"}").toUtf8();
            }
            return false;
        }(),
        10000);
    QVERIFY(shownTexts().isEmpty());
    // The fault is still there at the end, so the binding did go through while the log could not
    // be written.
    QVERIFY(!AppLog::writeError().isEmpty());
}

void TestMainWindow::serverRefusal()
{
    SimServer server;
    server.setRefuseBindings(true);
    QVERIFY(startServer(&server));
    QSignalSpy frames(&server, &SimServer::frameReceived);
    QVERIFY(start(true));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 10000);
    auto *plate = child<QLineEdit>(m_window.get(), "lineEdit_CarPlnum");
    auto *card = child<QLineEdit>(m_window.get(), "lineEdit_EPC");
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    typeText(plate, QStringLiteral("京A12345"));
    m_responder->clear();
    QVERIFY(clickSettled(child<QPushButton>(m_window.get(), "pbn_Bind")));
    QVERIFY(card->text().isEmpty());
    QVERIFY(plate->text().isEmpty());
    // The bind itself succeeds without a box. The refusal comes later, when the server's reply has
    // arrived.
    QVERIFY(shownTexts().isEmpty());
    // The refusal says what was refused and where to send it again, with the error icon.
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(),
        QStringList {QStringLiteral("数据发送失败，请重新发送\n"
                                    "京A12345（卡 7996）被服务器拒绝，可在最近绑定中重新发送")},
        10000);
    QCOMPARE(m_responder->shown().first().kind, 2);
    // The server's refusal does not take the binding out of the station's table.
    QCOMPARE(m_db->bindings(), QStringList {QStringLiteral("京A12345=7996")});
}

// As for the plate, an empty hint covers both a finished value and one that may still be finished;
// the red border is for values that no further key can mend.
void TestMainWindow::addressAndPortValidators_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hint");
    const QString address = QStringLiteral("每段数字0–255");
    const QString port = QStringLiteral("端口1–65535");
    // A part has at most three digits, so the fourth one is refused even before any dot.
    QTest::newRow("fourth digit in a part") << QByteArray("lineEdit_serverIP") << "1928" << address;
    QTest::newRow("letters") << QByteArray("lineEdit_serverIP") << "10.a0.b.1" << address;
    QTest::newRow("address") << QByteArray("lineEdit_serverIP") << "192.168.10.200"
                             << "";
    // Fine while typing, since more may follow. A save of an address that ends in a dot is refused
    // in saveRefusesIncompleteInput().
    QTest::newRow("unfinished address") << QByteArray("lineEdit_serverIP") << "192.168."
                                        << "";
    // The part is too large already, so the hint does not wait for the two missing parts.
    QTest::newRow("part over 255") << QByteArray("lineEdit_serverIP") << "10.256" << address;
    QTest::newRow("port over 65535") << QByteArray("lineEdit_serverPort") << "65536" << port;
    // The number 80 would be in range; it is the leading zero that is refused.
    QTest::newRow("leading zero") << QByteArray("lineEdit_serverPort") << "080" << port;
    QTest::newRow("port zero") << QByteArray("lineEdit_serverPort") << "0" << port;
    // The highest port still accepted, next to 65536 above, which is the first one refused.
    QTest::newRow("port") << QByteArray("lineEdit_serverPort") << "65535"
                          << "";
    QTest::newRow("port letters") << QByteArray("lineEdit_serverPort") << "80a" << port;
}

// Every keystroke stays; what cannot become an address or a port is red with the rule beside it.
void TestMainWindow::addressAndPortValidators()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, typed);
    QFETCH(QString, hint);
    MainWindow *w = start();
    QVERIFY(w);
    openSettingsPage();
    auto *edit = child<QLineEdit>(w, field.constData());
    edit->clear();
    typeText(edit, typed);
    QCOMPARE(edit->text(), typed);
    const auto notes = edit->findChildren<QLabel *>();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first()->isVisible(), !hint.isEmpty());
    // Without a hint the label is not just hidden but also empty.
    QCOMPARE(notes.first()->text(), hint);
    QCOMPARE(edit->styleSheet().contains(kRefusedBorder), !hint.isEmpty());
}

// Follows a complete save: new values typed, the notice, the return to the binding page, then the
// database, the globals and the running link.
void TestMainWindow::saveTakesEffect()
{
    MainWindow *w = start();
    QVERIFY(w);
    openSettingsPage();
    auto *ip = child<QLineEdit>(w, "lineEdit_serverIP");
    auto *port = child<QLineEdit>(w, "lineEdit_serverPort");
    ip->clear();
    typeText(ip, QStringLiteral("10.20.30.40"));
    port->clear();
    typeText(port, QStringLiteral("40008"));
    // The reader was opened at 57600, so this is a real change of speed and not a repeat of the
    // current one.
    child<QComboBox>(w, "comboBox_baudRate")->setCurrentText(QStringLiteral("9600"));

    m_responder->clear();
    // Held back so that the notice stays open long enough to look at its buttons.
    m_responder->setAnswering(false);
    child<QPushButton>(w, "pbn_sure")->click();
    // The box opens after the click's handler has returned, with one button, and nothing ends.
    QVERIFY(shownTexts().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_responder->openBox(), 5000);
    QCOMPARE(shownTexts(), QStringList {kApplied});
    // A plain notice, not an error and not a question, so there is nothing to cancel.
    QCOMPARE(m_responder->shown().first().kind, 0);
    QVERIFY(m_responder->openBox()->findChild<QPushButton *>(QStringLiteral("btnOk"))->isVisible());
    QVERIFY(!m_responder->openBox()->findChild<QPushButton *>(QStringLiteral("btnCancel"))->isVisible());
    // The responder now closes the notice, and the page has to be the binding page by the time it
    // is gone.
    m_responder->setAnswering(true);
    QTRY_VERIFY_WITH_TIMEOUT(!m_responder->openBox(), 5000);
    QCOMPARE(shownTexts(), QStringList {kApplied});
    QVERIFY(w->isVisible());
    // Back on the binding page, where the work is; the settings button hidden again.
    QCOMPARE(child<QStackedWidget>(w, "stackedWidget")->currentWidget(), child<QWidget>(w, "page"));
    QVERIFY(!child<QPushButton>(w, "pbn_config")->isVisible());
    QCOMPARE(m_db->get(ServerIP), QStringLiteral("10.20.30.40"));
    QCOMPARE(m_db->get(ServerProt), QStringLiteral("40008"));
    // The reader's port was not edited, yet it is stored: a save writes the whole page, and the
    // database had no value for it before.
    QCOMPARE(m_db->get(ComName), m_reader->slavePath());
    QCOMPARE(m_db->get(ComBund), QStringLiteral("9600"));
    // What runs now is what was saved.
    QCOMPARE(DataBase_ServerIP, QStringLiteral("10.20.30.40"));
    QCOMPARE(DataBase_ComBund, QStringLiteral("9600"));
    // The link was built with the old address and names the new one without a restart.
    QCOMPARE(w->core()->serverLink()->serverHost(), QStringLiteral("10.20.30.40"));
    QCOMPARE(w->core()->serverLink()->serverPort(), quint16(40008));
}

// A new port: the old connection ends, the new server gets the registration with the station's
// code first and then what the old one left unanswered; the station runs on.
void TestMainWindow::saveNewServerAppliesAtOnce()
{
    // A code different from the one init() sets, so the registration compared below can only come
    // from this value.
    DataBase_StationCode = QStringLiteral("GATE-07");
    // The old server's silence must not end the connection before the save does.
    m_timings.replyTimeoutMs = 60000;
    m_timings.silenceLimitMs = 60000;
    SimServer first;
    // The server takes the binding and never replies, which leaves it pending for the second
    // server.
    first.setIgnoreBindings(true);
    QVERIFY(startServer(&first));
    // The settings page shows the globals, so the running port is put there as well as in the
    // database.
    DataBase_ServerProt = QString::number(first.serverPort());
    SimServer second;
    second.setSignKey(kKey);
    QVERIFY(second.listen(QHostAddress::LocalHost, 0));
    QSignalSpy firstFrames(&first, &SimServer::frameReceived);
    QSignalSpy firstConnected(&first, &SimServer::clientConnected);
    QSignalSpy firstGone(&first, &SimServer::clientDisconnected);
    QSignalSpy secondFrames(&second, &SimServer::frameReceived);
    // Both payloads are compared whole, so the second server has to receive exactly what the first
    // one did.
    const QByteArray registration = QByteArrayLiteral("{\"stationCode\":\"GATE-07\"}");
    const QByteArray binding = QStringLiteral("{\"plateNum\":\"京A12345\",\"vehicleId\":\"7996\"}").toUtf8();

    MainWindow *w = start(true);
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(firstFrames, 0x00), 1, 10000);
    QCOMPARE(firstFrames.first().at(1).toByteArray(), registration);
    QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
    typeText(child<QLineEdit>(w, "lineEdit_CarPlnum"), QStringLiteral("京A12345"));
    // A plain click; the wait for the 0x06 frame below covers the work that follows it.
    child<QPushButton>(w, "pbn_Bind")->click();
    QTRY_COMPARE_WITH_TIMEOUT(countOf(firstFrames, 0x06), 1, 10000);
    // Sent but not answered: an entry leaves the outbox when the server has replied, not when the
    // bytes have gone out.
    QCOMPARE(w->core()->outboxStatsNow().pending, 1);

    openSettingsPage();
    auto *port = child<QLineEdit>(w, "lineEdit_serverPort");
    port->clear();
    typeText(port, QString::number(second.serverPort()));
    m_responder->clear();
    child<QPushButton>(w, "pbn_sure")->click();
    // The old connection ends because of the save. Both time limits were set to a minute, so
    // neither can be the cause.
    QTRY_COMPARE_WITH_TIMEOUT(firstGone.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(secondFrames, 0x06), 1, 10000);
    // The registration comes first on the new connection, before anything left over is sent.
    QCOMPARE(secondFrames.first().at(0).value<quint8>(), quint8(0x00));
    QCOMPARE(secondFrames.first().at(1).toByteArray(), registration);
    for (const auto &frame : qAsConst(secondFrames)) {
        if (frame.at(0).value<quint8>() == 0x06)
            QCOMPARE(frame.at(1).toByteArray(), binding);
        QVERIFY(frame.at(2).toBool());
    }
    // The second server replies, and with that the entry is done.
    QTRY_COMPARE_WITH_TIMEOUT(w->core()->outboxStatsNow().pending, 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList {kApplied}, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(
        child<QLabel>(w, "lab_ServerText")->text(), QStringLiteral("服务器 已连接"), 5000);
    QVERIFY(w->isVisible());
    // After the save the station did not go back to the first server, and it holds one connection,
    // not two.
    QCOMPARE(firstConnected.count(), 1);
    QCOMPARE(first.connectionCount(), 0);
    QCOMPARE(second.connectionCount(), 1);
    QCOMPARE(m_db->get(ServerProt), QString::number(second.serverPort()));
}

void TestMainWindow::saveNewReaderAppliesAtOnce_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another port") << "port";
    QTest::newRow("another speed") << "speed";
    QTest::newRow("a port that cannot be opened") << "missing";
}

// The reader closes its port and opens the saved one on its own thread; one that cannot be opened is
// saved all the same and shown as at start.
void TestMainWindow::saveNewReaderAppliesAtOnce()
{
    QFETCH(QString, change);
    // A second pseudo-terminal to move to. It is created for each row, though just one of them
    // uses it as the new port.
    PtyPair other;
    QVERIFY2(other.isOpen(), qPrintable(other.errorString()));
    MainWindow *w = start();
    QVERIFY(w);
    auto *status = child<QLabel>(w, "lab_ReaderText");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), kReaderOk, 5000);
    // The reader's own descriptor makes it 2. Once the reader has let go of the port, the count
    // falls to 1, which is how the closing is seen below.
    QCOMPARE(m_reader->slaveDescriptorsOpen(), 2);
    QVERIFY(lineSpeedIs(m_reader->slavePath(), 57600));

    openSettingsPage();
    auto *ports = child<QComboBox>(w, "comboBox_comName");
    QString path = m_reader->slavePath();
    if (change == QLatin1String("port"))
        path = other.slavePath();
    else if (change == QLatin1String("missing"))
        path = QStringLiteral("/dev/no-such-reader");
    // Added only when it is not listed, as setCurrentText() on a list that cannot be edited
    // selects nothing for an unknown text.
    if (ports->findText(path) < 0)
        ports->addItem(path); // as a reader plugged in before the page was filled would be listed
    ports->setCurrentText(path);
    if (change == QLatin1String("speed"))
        child<QComboBox>(w, "comboBox_baudRate")->setCurrentText(QStringLiteral("9600"));
    m_responder->clear();
    // Cleared so that the line about an opened reader, looked for below, comes from the reopening
    // and not from the start.
    LogCapture::clear();
    child<QPushButton>(w, "pbn_sure")->click();
    QTRY_VERIFY_WITH_TIMEOUT(shownTexts().contains(kApplied), 5000);
    // The port is stored whether or not it can be opened, so a reader plugged in later is found
    // under it.
    QCOMPARE(m_db->get(ComName), path);
    QVERIFY(w->isVisible());

    const QString readerBox = QStringLiteral("射频读卡器异常，请检查读卡器连接，正在自动重连");
    if (change == QLatin1String("missing")) {
        QTRY_VERIFY_WITH_TIMEOUT(shownTexts().contains(readerBox), 5000);
        QCOMPARE(status->text(), kReaderLost);
        // The old port is given up even though the new one does not open: the reader does not
        // quietly stay on it.
        QTRY_COMPARE_WITH_TIMEOUT(m_reader->slaveDescriptorsOpen(), 1, 5000);
        QVERIFY(LogCapture::contains(QStringLiteral("/dev/no-such-reader")));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains(QStringLiteral("win true")), 5000);
    QCOMPARE(status->text(), kReaderOk);
    QVERIFY(!shownTexts().contains(readerBox));
    if (change == QLatin1String("port")) {
        QTRY_COMPARE_WITH_TIMEOUT(m_reader->slaveDescriptorsOpen(), 1, 5000);
        // The second pseudo-terminal now shows the count that the first one had at the start.
        QCOMPARE(other.slaveDescriptorsOpen(), 2);
        // Written directly, as presentCard() writes to the first reader, which is no longer
        // listened to.
        QVERIFY(other.write(kFrame4660));
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(w, "lineEdit_EPC")->text(), QStringLiteral("4660"), 5000);
    } else {
        // The port is the same but was set anew: the line itself has to run at the new speed, not
        // just the stored figure.
        QVERIFY(lineSpeedIs(m_reader->slavePath(), 9600));
        QVERIFY(presentCard(kFrame4660, QStringLiteral("4660")));
    }
}

// Saving what runs stores it and reopens nothing: the connection and the reader stay as they are.
void TestMainWindow::saveUnchangedChangesNothing()
{
    SimServer server;
    QVERIFY(startServer(&server));
    // Without this the page would show port 9 and the save would be a change of server.
    DataBase_ServerProt = QString::number(server.serverPort());
    QSignalSpy frames(&server, &SimServer::frameReceived);
    QSignalSpy gone(&server, &SimServer::clientDisconnected);
    MainWindow *w = start(true);
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(frames, 0x00), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "lab_ReaderText")->text(), kReaderOk, 5000);

    openSettingsPage();
    m_responder->clear();
    child<QPushButton>(w, "pbn_sure")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList {kApplied}, 5000);
    QCOMPARE(m_db->get(ServerProt), QString::number(server.serverPort()));
    // A few heartbeats later the first connection and the first open are still the only ones.
    const int beats = countOf(frames, 0x05);
    // Three more heartbeats leave time for a reconnect or a reopened reader to show in the counts
    // that follow.
    QTRY_VERIFY_WITH_TIMEOUT(countOf(frames, 0x05) >= beats + 3, 5000);
    QCOMPARE(gone.count(), 0);
    QCOMPARE(countOf(frames, 0x00), 1);
    QCOMPARE(server.connectionCount(), 1);
    // The log was last cleared in init(), so this counts each successful open since the window was
    // built.
    QCOMPARE(LogCapture::count(QStringLiteral("win true")), 1);
    QCOMPARE(m_reader->slaveDescriptorsOpen(), 2);
    // A card still arrives, so the reader that was left alone also still works.
    QVERIFY(presentCard(kFrame4660, QStringLiteral("4660")));
}

void TestMainWindow::stationCodeShownReadOnly()
{
    // Set before start(), from which the page takes the code it shows.
    DataBase_StationCode = QStringLiteral("GATE-03");
    MainWindow *w = start();
    QVERIFY(w);
    openSettingsPage();
    auto *code = child<QLineEdit>(w, "lineEdit_stationCode");
    auto *label = child<QLabel>(w, "lab_stationCode");
    QVERIFY(code && label);
    QVERIFY(code->isVisible());
    QCOMPARE(code->text(), QStringLiteral("GATE-03"));
    QVERIFY(code->isReadOnly());
    QCOMPARE(label->text(), QStringLiteral("站点编号："));
    // The label is tied to the field as its buddy, which is what Qt uses for the label's shortcut
    // and for assistive tools.
    QCOMPARE(label->buddy(), code);
    QVERIFY(child<QWidget>(w, "groupBox_2")->isAncestorOf(code));
    // Below the port field, inside the page.
    auto *port = child<QLineEdit>(w, "lineEdit_serverPort");
    QVERIFY(code->mapTo(w, QPoint()).y() > port->mapTo(w, QPoint()).y());
    QVERIFY(child<QWidget>(w, "page_2")
                ->rect()
                .contains(QRect(code->mapTo(child<QWidget>(w, "page_2"), QPoint()), code->size())));
    // Read-only is also tried out: a typed letter leaves the code as it was.
    typeText(code, QStringLiteral("X"));
    QCOMPARE(code->text(), QStringLiteral("GATE-03"));
}

void TestMainWindow::saveKeepsReaderSettings_data()
{
    QTest::addColumn<QString>("baud");
    QTest::newRow("listed speed") << "57600";
    // This speed is not among the ten fixed ones. If the list fell back to one of those, a save of
    // the address would change the reader's speed as well.
    QTest::newRow("speed the list lacks") << "31250";
}

void TestMainWindow::saveKeepsReaderSettings()
{
    // Only the address changes; the reader's stored port and speed must survive the save.
    QFETCH(QString, baud);
    // Set before start(), so the list is filled with this speed as the current one.
    DataBase_ComBund = baud;
    MainWindow *w = start();
    QVERIFY(w);
    openSettingsPage();
    auto *ip = child<QLineEdit>(w, "lineEdit_serverIP");
    ip->clear();
    typeText(ip, QStringLiteral("10.20.30.41"));

    m_responder->clear();
    child<QPushButton>(w, "pbn_sure")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList {kApplied}, 5000);
    QCOMPARE(m_db->get(ServerIP), QStringLiteral("10.20.30.41"));
    // The link to the reader was not touched on the page, and port and speed are written just as
    // they were running.
    QCOMPARE(m_db->get(ComName), m_reader->slavePath());
    QCOMPARE(m_db->get(ComBund), baud);
}

// Values that are unfinished but not wrong: typing them shows no red, so the save is the first
// place where they can be refused.
void TestMainWindow::saveRefusesIncompleteInput_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty address") << ""
                                   << "40008"
                                   << "请完善服务器IP";
    QTest::newRow("trailing dot") << "10.20.30."
                                  << "40008"
                                  << "请完善服务器IP";
    QTest::newRow("three parts") << "10.20.30"
                                 << "40008"
                                 << "请完善服务器IP";
    QTest::newRow("empty port") << "10.20.30.40"
                                << ""
                                << "请完善服务器端口";
}

void TestMainWindow::saveRefusesIncompleteInput()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, error);
    MainWindow *w = start();
    QVERIFY(w);
    openSettingsPage();
    auto *ipEdit = child<QLineEdit>(w, "lineEdit_serverIP");
    auto *portEdit = child<QLineEdit>(w, "lineEdit_serverPort");
    ipEdit->clear();
    typeText(ipEdit, address);
    portEdit->clear();
    typeText(portEdit, port);
    QCOMPARE(ipEdit->text(), address);
    m_responder->clear();
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_sure")));
    // One box, even though two fields are checked: the first fault found ends the save.
    QCOMPARE(m_responder->shown().size(), 1);
    QCOMPARE(m_responder->shown().first().kind, 2);
    QCOMPARE(m_responder->shown().first().text, error);
    QVERIFY(w->isVisible());
    QCOMPARE(m_db->get(ServerIP), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_db->get(ServerProt), QStringLiteral("9"));
    // None of the values may be written when one is refused, the reader's port included.
    QCOMPARE(m_db->get(ComName), QString());
}

void TestMainWindow::saveRefusesStoredValues_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");
    QTest::newRow("part over 255") << "256.1.1.1"
                                   << "40008"
                                   << "请改正服务器IP：每段数字0–255";
    // Too short is called incomplete, while the other addresses here are called wrong, with the
    // rule added.
    QTest::newRow("three parts") << "1.2.3"
                                 << "40008"
                                 << "请完善服务器IP";
    // The digits form a valid address; the line feed after them is enough to refuse it.
    QTest::newRow("line feed after the address") << "1.2.3.4\n"
                                                 << "40008"
                                                 << "请改正服务器IP：每段数字0–255";
    QTest::newRow("port 0") << "10.20.30.40"
                            << "0"
                            << "请改正服务器端口：端口1–65535";
    QTest::newRow("port 65536") << "10.20.30.40"
                                << "65536"
                                << "请改正服务器端口：端口1–65535";
    // The number itself is in range, so the sign is what the save has to notice.
    QTest::newRow("port with a sign") << "10.20.30.40"
                                      << "+80"
                                      << "请改正服务器端口：端口1–65535";
}

// Values the fields hold without having been typed (the stored ones at start) are saved only
// when they are usable.
void TestMainWindow::saveRefusesStoredValues()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, error);
    DataBase_ServerIP = address;
    DataBase_ServerProt = port;
    MainWindow *w = start();
    QVERIFY(w);
    openSettingsPage();
    QCOMPARE(child<QLineEdit>(w, "lineEdit_serverIP")->text(), address);
    QCOMPARE(child<QLineEdit>(w, "lineEdit_serverPort")->text(), port);
    m_responder->clear();
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_sure")));
    QCOMPARE(shownTexts(), QStringList {error});
    QCOMPARE(m_responder->shown().first().kind, 2);
    QCOMPARE(m_db->get(ServerIP), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_db->get(ServerProt), QStringLiteral("9"));
    QCOMPARE(m_db->get(ComName), QString());
}

// The keystroke that makes a value unusable stays, red until the text is mended.
void TestMainWindow::settingsKeystrokeRefusedShown()
{
    MainWindow *w = start();
    QVERIFY(w);
    openSettingsPage();
    auto *ip = child<QLineEdit>(w, "lineEdit_serverIP");
    auto *port = child<QLineEdit>(w, "lineEdit_serverPort");
    ip->clear();
    typeText(ip, QStringLiteral("25"));
    QVERIFY(!ip->styleSheet().contains(kRefusedBorder));
    // 25 may still become a valid part; the 6 makes it 256 and turns the field red with that one
    // key.
    QTest::keyClick(ip, '6');
    QCOMPARE(ip->text(), QStringLiteral("256"));
    QVERIFY(ip->styleSheet().contains(kRefusedBorder));
    // As with the plate, no timer belongs to the field, so the red cannot run out by itself.
    QVERIFY(!ip->findChild<QTimer *>());
    QTest::keyClick(ip, Qt::Key_Backspace);
    QVERIFY(!ip->styleSheet().contains(kRefusedBorder));
    port->clear();
    QTest::keyClicks(port, QStringLiteral("6553"));
    QVERIFY(!port->styleSheet().contains(kRefusedBorder));
    QTest::keyClick(port, '6');
    QCOMPARE(port->text(), QStringLiteral("65536"));
    QVERIFY(port->styleSheet().contains(kRefusedBorder));
    // An empty port field is unfinished, not wrong, so it is not red.
    port->clear();
    QVERIFY(!port->styleSheet().contains(kRefusedBorder));
    // A port has to begin with 1 to 9, so the very first key can already be the wrong one.
    QTest::keyClick(port, '0');
    QCOMPARE(port->text(), QStringLiteral("0"));
    QVERIFY(port->styleSheet().contains(kRefusedBorder));
}

// Each fault has a text for the operator and a database message for the log, and both are checked.
void TestMainWindow::saveFailureKeepsThePage_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("locked by another program") << "locked"
                                               << "配置保存失败：数据库被其他程序占用"
                                               << "database is locked";
    QTest::newRow("read-only") << "read-only"
                               << "配置保存失败：数据库文件只读"
                               << "readonly";
}

void TestMainWindow::saveFailureKeepsThePage()
{
    QFETCH(QString, fault);
    QFETCH(QString, text);
    QFETCH(QString, logged);
    // Taken later, once the page is filled, and released as soon as the save has failed.
    std::unique_ptr<DatabaseLock> lock;
    // File permissions do not bind root: a read-only open of the same file fails as a read-only file does.
    // The window's database worker opens the file as the window's connection does, so the window is
    // built on it.
    SqliteAssistant readOnly;
    // Remembered so that the second half of the test can go back to the ordinary connection.
    SqliteAssistant *station = m_SqliteAssistant;
    // Declared after readOnly and so destroyed before it, while the connection a window may still
    // be using exists.
    const StationDatabaseRestore restore(m_window);
    if (fault != QLatin1String("locked")) {
        readOnly.setDatabaseName(m_db->path());
        readOnly.setConnectionName(QStringLiteral("readonly"));
        readOnly.setReadOnly(true);
        QCOMPARE(readOnly.connectSql(), 0L);
        // Swapped before prepare(), because start() builds the core on whatever this global points
        // to.
        m_SqliteAssistant = &readOnly;
    }
    MainWindow *w = nullptr;
    QLineEdit *ip = nullptr;
    QLineEdit *port = nullptr;
    // Starts a window and fills the page; used again after the fault. It reports with a bool
    // because QVERIFY contains a bare return, which a function with a result cannot have.
    const auto prepare = [&] {
        w = start();
        if (!w)
            return false;
        openSettingsPage();
        ip = child<QLineEdit>(w, "lineEdit_serverIP");
        port = child<QLineEdit>(w, "lineEdit_serverPort");
        ip->clear();
        typeText(ip, QStringLiteral("10.20.30.40"));
        port->clear();
        typeText(port, QStringLiteral("40008"));
        child<QComboBox>(w, "comboBox_baudRate")->setCurrentText(QStringLiteral("9600"));
        return true;
    };
    QVERIFY(prepare());
    if (fault == QLatin1String("locked")) {
        // Locked only now, after the window has started and the fields are typed, so the save is
        // what meets the lock.
        lock = std::make_unique<DatabaseLock>(m_db->path());
        QVERIFY(lock->isLocked());
    }
    m_responder->clear();
    LogCapture::clear();
    QVERIFY(clickSettled(child<QPushButton>(w, "pbn_sure")));
    // Released before the stored values are read, so that the checks do not depend on the lock.
    lock.reset();

    QCOMPARE(shownTexts(), QStringList {text});
    QCOMPARE(m_responder->shown().first().kind, 2);
    QVERIFY(LogCapture::contains(logged));
    // The page stays as typed and the station runs on: no close question came.
    QVERIFY(w->isVisible());
    QCOMPARE(child<QStackedWidget>(w, "stackedWidget")->currentWidget(), child<QWidget>(w, "page_2"));
    QCOMPARE(ip->text(), QStringLiteral("10.20.30.40"));
    QCOMPARE(port->text(), QStringLiteral("40008"));
    QCOMPARE(m_db->get(ServerIP), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_db->get(ServerProt), QStringLiteral("9"));
    QCOMPARE(m_db->get(ComName), QString());
    // Still empty: neither the new speed nor anything else of the page was stored.
    QCOMPARE(m_db->get(ComBund), QString());

    // Once the fault is gone, the same click saves and takes effect.
    if (m_SqliteAssistant != station) {
        // The window goes before the connection under it is changed. After a lock this step is not
        // needed, and the same window is used again.
        m_window.reset();
        m_SqliteAssistant = station;
        QVERIFY(prepare());
    }
    m_responder->clear();
    child<QPushButton>(w, "pbn_sure")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(), QStringList {kApplied}, 5000);
    QCOMPARE(m_db->get(ServerIP), QStringLiteral("10.20.30.40"));
    QCOMPARE(m_db->get(ComBund), QStringLiteral("9600"));
}

// Cancelling leaves the settings page without saving, but what was typed is still there when the
// page is opened again.
void TestMainWindow::cancelKeepsEdits()
{
    MainWindow *w = start();
    QVERIFY(w);
    auto *pages = child<QStackedWidget>(w, "stackedWidget");
    auto *config = child<QPushButton>(w, "pbn_config");
    openSettingsPage();
    QCOMPARE(pages->currentWidget(), child<QWidget>(w, "page_2"));
    auto *ip = child<QLineEdit>(w, "lineEdit_serverIP");
    auto *cancel = child<QPushButton>(w, "pbn_cancel");
    QCOMPARE(ip->text(), QStringLiteral("127.0.0.1"));
    // Nothing changed: nothing to cancel.
    QCOMPARE(cancel->text(), QStringLiteral("返回"));
    ip->clear();
    typeText(ip, QStringLiteral("10.0.0.9"));
    // The button's label follows the edits: back while there is nothing to lose, cancel once a
    // field differs.
    QCOMPARE(cancel->text(), QStringLiteral("取消"));

    cancel->click();
    QCOMPARE(pages->currentWidget(), child<QWidget>(w, "page"));
    QVERIFY(!config->isVisible());
    // The edit stays in the field alone; the database still has the old address.
    QCOMPARE(m_db->get(ServerIP), QStringLiteral("127.0.0.1"));

    openSettingsPage();
    QCOMPARE(ip->text(), QStringLiteral("10.0.0.9"));
}

// PTY, LINK and FIRST are markers that the test replaces, since those paths and the first list
// entry are not known until it runs.
void TestMainWindow::listsPreselectCurrentSettings_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("shownPort");
    QTest::addColumn<QString>("shownBaud");
    QTest::addColumn<int>("baudEntries");
    QTest::newRow("pseudo-terminal") << "PTY"
                                     << "57600"
                                     << "PTY"
                                     << "57600" << 10;
    // A link to the reader (as /dev/serial/by-id holds): shown with its device, kept as the link.
    QTest::newRow("link to the reader") << "LINK"
                                        << "57600"
                                        << "LINK"
                                        << "57600" << 10;
    QTest::newRow("fixed name") << "ttyS3"
                                << "115200"
                                << "ttyS3"
                                << "115200" << 10;
    // With nothing stored both lists stand on their first entry, which for the speed is 1200.
    QTest::newRow("nothing stored") << ""
                                    << ""
                                    << "FIRST"
                                    << "1200" << 10;
    // A speed outside the ten fixed ones is added to the list, which makes eleven entries.
    QTest::newRow("odd baud rate") << "ttyS17"
                                   << "31250"
                                   << "ttyS17"
                                   << "31250" << 11;
    QTest::newRow("first entry stored") << "ttyS0"
                                        << "1200"
                                        << "ttyS0"
                                        << "1200" << 10;
}

// Compares what the two lists show and, for the port, also the value behind the shown text, which
// is what a save would use.
void TestMainWindow::listsPreselectCurrentSettings()
{
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, shownPort);
    QFETCH(QString, shownBaud);
    QFETCH(int, baudEntries);
    if (port == QLatin1String("PTY"))
        port = shownPort = m_reader->slavePath();
    // Declared here so that the link exists until the end of the test.
    QTemporaryDir links;
    if (port == QLatin1String("LINK")) {
        port = links.filePath(QStringLiteral("usb-reader-if00"));
        QVERIFY(QFile::link(m_reader->slavePath(), port));
        // The text shows the link and the device it leads to, joined by an arrow.
        shownPort = port + QStringLiteral(" → ") + m_reader->slavePath();
    }
    DataBase_ComName = port;
    DataBase_ComBund = baud;
    MainWindow *w = start();
    QVERIFY(w);
    auto *ports = child<QComboBox>(w, "comboBox_comName");
    auto *bauds = child<QComboBox>(w, "comboBox_baudRate");
    // Takes over whatever the list has first and checks that it is the current one.
    if (shownPort == QLatin1String("FIRST"))
        shownPort = ports->itemText(0);
    QCOMPARE(ports->currentText(), shownPort);
    // The data has to be the link itself: the device behind it may get another name, while the
    // link keeps pointing to the same reader.
    if (!port.isEmpty())
        QCOMPARE(ports->currentData().toString(), port);
    QCOMPARE(bauds->currentText(), shownBaud);
    QCOMPARE(bauds->count(), baudEntries);
    QCOMPARE(bauds->itemText(0), QStringLiteral("1200"));
    // The fixed speeds keep places 0 to 9, so an added one comes after them and not in between.
    QCOMPARE(bauds->itemText(9), QStringLiteral("115200"));
    // Both names are offered whether or not the machine has such ports.
    QVERIFY(ports->findText(QStringLiteral("ttyS0")) >= 0);
    QVERIFY(ports->findText(QStringLiteral("ttyS17")) >= 0);
}

void TestMainWindow::waitingDatabaseLeavesTheWindowTurning_data()
{
    QTest::addColumn<bool>("settings");
    QTest::newRow("bind") << false;
    QTest::newRow("settings save") << true;
}

// Another program holds the write lock while the operator binds or saves the settings: the window's
// event loop turns on (a 10 ms timer's ticks keep coming), nothing says "saved" while the commit
// waits, the button takes no second click, and once the lock is gone the commit and then its notice come.
void TestMainWindow::waitingDatabaseLeavesTheWindowTurning()
{
    QFETCH(bool, settings);
    // The worker waits for the lock as long as the window's connection would: long enough here to
    // hold the lock for a second.
    m_SqliteAssistant->setBusyTimeout(8000);
    MainWindow *w = start();
    QVERIFY(w);
    auto *card = child<QLineEdit>(w, "lineEdit_EPC");
    auto *plate = child<QLineEdit>(w, "lineEdit_CarPlnum");
    QPushButton *button = nullptr;
    // The two rows differ in page and button; lock, ticks and waits are the same for both.
    if (settings) {
        openSettingsPage();
        child<QLineEdit>(w, "lineEdit_serverIP")->clear();
        typeText(child<QLineEdit>(w, "lineEdit_serverIP"), QStringLiteral("10.20.30.40"));
        button = child<QPushButton>(w, "pbn_sure");
    } else {
        QVERIFY(presentCard(kFrame7996, QStringLiteral("7996")));
        typeText(plate, QStringLiteral("京A12345"));
        button = child<QPushButton>(w, "pbn_Bind");
    }
    // Everything the preparation set off is done, so the ticks measured later show the effect of
    // the lock alone.
    QVERIFY(windowSettled(w));

    // The other program is played by a second connection in this process, which needs a name of
    // its own.
    const QString name = QStringLiteral("writer");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_db->path());
        QVERIFY(db.open());
        // BEGIN IMMEDIATE takes SQLite's write lock at once and not with the first write. Reading
        // stays possible, so the checks during the wait can look at the database.
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    const auto release = [&name] {
        {
            // The inner block ends the life of this handle first, as a connection must not be in
            // use when removeDatabase() is called. The false keeps the call from opening it anew.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    };
    // Gives the lock back even when a QVERIFY leaves the function early, so no later wait hangs on
    // it.
    struct Release
    {
        std::function<void()> run;
        ~Release() { run(); }
    } releaseAtEnd {release};

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer probe;
    // Notes the longest pause between two ticks. For ticks at 10, 20 and 320 ms that is 300, and a
    // blocked event loop would show up as such a pause.
    connect(&probe, &QTimer::timeout, this, [&] {
        const qint64 at = clock.elapsed();
        longestGap = qMax(longestGap, at - last);
        last = at;
        ++ticks;
    });
    m_responder->clear();
    // Should a question come up all the same, it is declined and shows in the recorded texts.
    m_responder->answer(QuestionAnswer::Cancel);
    clock.start();
    probe.start(10);
    button->click();
    // Taken right behind the click, so it measures the handler itself without the event loop.
    const qint64 clickReturned = clock.elapsed();
    QVERIFY(!button->isEnabled());
    // A second of the lock held: the ticks keep coming, nothing is saved or said meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 50 && clock.elapsed() >= 1000, 5000);
    // No box yet: the notice of a save may come only after the commit.
    QVERIFY(shownTexts().isEmpty());
    QVERIFY(!button->isEnabled());
    if (settings) {
        // The old address still stands, as the write is waiting.
        QCOMPARE(m_db->get(ServerIP), QStringLiteral("127.0.0.1"));
    } else {
        QCOMPARE(card->text(), QStringLiteral("7996"));
        QCOMPARE(plate->text(), QStringLiteral("京A12345"));
        QVERIFY(m_db->bindings().isEmpty());
        // click() on a disabled button does nothing. Were it still enabled, the binding would be
        // queued twice, which the count at the end would show.
        button->click();
    }
    release();
    // The lock has been given back by hand, so the destructor gets an empty function and does not
    // touch the removed connection.
    releaseAtEnd.run = [] {};
    if (settings) {
        // value(0) gives an empty string while no box has been shown, so the wait can go on where
        // first() would need an entry.
        QTRY_COMPARE_WITH_TIMEOUT(shownTexts().value(0), kApplied, 10000);
        QCOMPARE(m_db->get(ServerIP), QStringLiteral("10.20.30.40"));
    } else {
        // The fields are emptied after the commit, so an empty card field marks that the binding
        // is stored.
        QTRY_VERIFY_WITH_TIMEOUT(card->text().isEmpty(), 10000);
        QVERIFY(plate->text().isEmpty());
        // Bound once, though clicked twice.
        QCOMPARE(m_db->bindings(), QStringList {QStringLiteral("京A12345=7996")});
        BindingOutboxStats stats;
        QCOMPARE(m_SqliteAssistant->Select_BindingOutboxStats(stats), 0L);
        QCOMPARE(stats.pending, 1);
    }
    // The button is free again at the end, ready for the next vehicle or the next save.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    probe.stop();
    // The click returned at once and no tick came late by anything near the second of the lock.
    QVERIFY2(clickReturned < 500, qPrintable(QString::number(clickReturned)));
    // The pause measured covers the whole time from the click to here, so it includes the commit
    // and the notice after it.
    QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
}

// Supplies main() with a QApplication and runs the class. The moc output is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
