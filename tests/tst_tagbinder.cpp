#include "CardFrame.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "PtyPair.h"
#include "SignKey.h"
#include "SimServer.h"
#include "ToolSettings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Writes the lines as UTF-8, each ended by a newline, and replaces what the file held. A failed
// open marks the running test as failed but returns from this helper alone, so the caller carries
// on to its own checks.
void writeIni(const QString &path, const QStringList &lines)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const QString &line : lines)
        file.write(line.toUtf8() + '\n');
}

} // namespace

class TestTagbinder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Besides Qt Test's own calls, some tests call this in mid-course to drop the lines logged
    // during their setup, so that what they count afterwards comes from the one action under test.
    void init();

    void settings_data();
    void settings();
    void windowForm();
    void cardShown_data();
    void cardShown();
    void bindNeedsBothFields_data();
    void bindNeedsBothFields();
    void registerConnectsAndRegisters();
    void bindSendsFieldTexts_data();
    void bindSendsFieldTexts();
    void bindBeforeRegister();
    void noSignKeyNoConnection();
    void toolReadsConfiguredPort();
    void readerPluggedInLater();

private:
    std::unique_ptr<tagbinder::MainWindow> openWindow(const QString &comName, quint16 serverPort = 1);
    static void showCard(PtyPair &pty, tagbinder::MainWindow *window, int card);
    // A simulated server that checks the signatures with the tool's key.
    static bool listen(SimServer &server);

    PtyPair *m_Pty = nullptr;
};

void TestTagbinder::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, so the exit status carried by
    // QProcess::finished has to be a registered type before toolReadsConfiguredPort spies on that
    // signal.
    qRegisterMetaType<QProcess::ExitStatus>();
    LogCapture::install(true);
    // Must come before the first window or server is set up: openWindow() and listen() both read
    // the key from SignKey, and the signature checks pass only while the two sides hold the same
    // one.
    SignKey::set("135246");
}

void TestTagbinder::cleanupTestCase()
{
    LogCapture::uninstall();
}

void TestTagbinder::init()
{
    LogCapture::clear();
}

std::unique_ptr<tagbinder::MainWindow> TestTagbinder::openWindow(const QString &comName, quint16 serverPort)
{
    ToolSettings settings;
    settings.comName = comName;
    settings.serverIP = QStringLiteral("127.0.0.1");
    settings.serverPort = serverPort;
    settings.signKey = SignKey::value();
    return std::make_unique<tagbinder::MainWindow>(settings);
}

void TestTagbinder::settings_data()
{
    QTest::addColumn<QStringList>("ini");
    QTest::addColumn<QString>("comName");
    QTest::addColumn<long>("baudRate");
    QTest::addColumn<QString>("serverIP");
    QTest::addColumn<int>("serverPort");
    QTest::addColumn<QByteArray>("signKey");

#ifdef Q_OS_WIN
    const QString builtInPort = QStringLiteral("COM2");
#else
    const QString builtInPort = QStringLiteral("ttyS1");
#endif
    const QString ip = QStringLiteral("127.0.0.1");

    // An empty list means that no file is written at all, so this row gives the full set of
    // built-in values which the later rows fall back to.
    QTest::newRow("no file") << QStringList() << builtInPort << 57600L << ip << 40008 << QByteArray();
    QTest::newRow("every key") << QStringList {QStringLiteral("ComName=/dev/ttyUSB0"),
        QStringLiteral("ComBund=9600"), QStringLiteral("ServerIP=10.1.2.3"),
        QStringLiteral("ServerProt=41000"), QStringLiteral("SignKey=654321")}
                               << QStringLiteral("/dev/ttyUSB0") << 9600L << QStringLiteral("10.1.2.3")
                               << 41000 << QByteArray("654321");
    // Entries under [General] count like entries without a section. The blanks around the key are
    // dropped but its leading zeros stay: the key is text, and reading it as a number would leave
    // just 1.
    QTest::newRow("general section") << QStringList {QStringLiteral("[General]"),
        QStringLiteral("ComName=ttyS3"), QStringLiteral("SignKey = 000001 ")}
                                     << QStringLiteral("ttyS3") << 57600L << ip << 40008
                                     << QByteArray("000001");
    // 70000 does not fit the 16-bit port. Cut down to 16 bits it would become 4464, so expecting
    // 40008 tells a real fallback from a wrapped number.
    QTest::newRow("bad numbers") << QStringList {QStringLiteral("ComBund=fast"),
        QStringLiteral("ServerProt=70000")}
                                 << builtInPort << 57600L << ip << 40008 << QByteArray();
    // Both values parse as numbers but are out of range, so this row needs a range check where the
    // row above can be met by a failed conversion.
    QTest::newRow("zero and negative")
        << QStringList {QStringLiteral("ComBund=-9600"), QStringLiteral("ServerProt=0")} << builtInPort
        << 57600L << ip << 40008 << QByteArray();
    QTest::newRow("empty values") << QStringList {QStringLiteral("ComName="), QStringLiteral("ServerIP="),
        QStringLiteral("SignKey=")}
                                  << builtInPort << 57600L << ip << 40008 << QByteArray();
    // Five digits, one fewer than the accepted keys in the rows above. The next row has six
    // characters, but one is a letter; both must leave the key empty.
    QTest::newRow("short key") << QStringList {QStringLiteral("SignKey=97531")} << builtInPort << 57600L << ip
                               << 40008 << QByteArray();
    QTest::newRow("key with letters") << QStringList {QStringLiteral("SignKey=97531x")} << builtInPort
                                      << 57600L << ip << 40008 << QByteArray();
}

// Loads one ini from a fresh temporary directory and compares every field, then looks at what the
// load logged. The log holds lines from this row alone, because init() has just cleared it.
void TestTagbinder::settings()
{
    QFETCH(QStringList, ini);
    QFETCH(QString, comName);
    QFETCH(long, baudRate);
    QFETCH(QString, serverIP);
    QFETCH(int, serverPort);
    QFETCH(QByteArray, signKey);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QString::fromLatin1(ToolSettings::FileName));
    if (!ini.isEmpty())
        writeIni(path, ini);

    const ToolSettings s = ToolSettings::load(path);
    QCOMPARE(s.comName, comName);
    QCOMPARE(s.baudRate, baudRate);
    QCOMPARE(s.serverIP, serverIP);
    // QCOMPARE wants both sides of one type, and the column is int so that it can be written as a
    // plain number in the table.
    QCOMPARE(int(s.serverPort), serverPort);
    QCOMPARE(s.signKey, signKey);

    const QStringList lines = LogCapture::lines();
    // A key that ends up empty is reported exactly once, whether the entry was missing, blank or
    // malformed.
    if (signKey.isEmpty())
        QVERIFY(lines.filter(QStringLiteral("SignKey")).size() == 1);
    // The key, valid or not, never reaches the debug output.
    for (const QString &line : lines) {
        // The five-digit text covers two rows, as it is also the start of the key with a letter.
        // The other one is the valid key of the "every key" row.
        QVERIFY2(!line.contains(QLatin1String("97531")) && !line.contains(QLatin1String("654321")),
            qPrintable(line));
    }
}

void TestTagbinder::windowForm()
{
    const auto window = openWindow(QStringLiteral("/dev/no-such-reader-port"));
    QCOMPARE(window->windowTitle(), QStringLiteral("车辆ID绑定"));
    // Equal minimum and maximum sizes are what make the window fixed at 400 x 300.
    QCOMPARE(window->minimumSize(), QSize(400, 300));
    QCOMPARE(window->maximumSize(), QSize(400, 300));
    auto *epc = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"));
    auto *plate = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_carPlnum"));
    auto *bind = window->findChild<QPushButton *>(QStringLiteral("pbn_sure"));
    auto *reg = window->findChild<QAction *>(QStringLiteral("actionRegister"));
    QVERIFY(epc && plate && bind && reg);
    QVERIFY(epc->isReadOnly());
    QVERIFY(!plate->isReadOnly());
    QCOMPARE(epc->height(), 75);
    QCOMPARE(plate->height(), 75);
    QCOMPARE(epc->placeholderText(), QStringLiteral("请将车辆识别卡放入识别区"));
    QCOMPARE(plate->placeholderText(), QStringLiteral("请输入要绑定的车牌号"));
    QCOMPARE(bind->text(), QStringLiteral("绑定"));
    QCOMPARE(reg->text(), QStringLiteral("Register"));
    QCOMPARE(reg->toolTip(), QStringLiteral("站点注册"));

    // A reader port that cannot be opened leaves only the debug line, naming the port and the reason.
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains(QStringLiteral("打开RFID失败")), 5000);
    QVERIFY(LogCapture::contains(QStringLiteral("打开RFID失败: /dev/no-such-reader-port 设备不存在(1)")));
    QVERIFY(epc->text().isEmpty());
}

// A row lists the chunks to write and the texts the EPC field must take on, in order. A chunk that
// is not exactly one frame must change nothing, which is why several rows end with a good card 7
// and expect "7" alone.
void TestTagbinder::cardShown_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("shown");

    const QByteArray f = CardFrame::encode(7996);
    QTest::newRow("card 0") << QByteArrayList {CardFrame::encode(0)} << QStringList {QStringLiteral("0")};
    QTest::newRow("card 65535") << QByteArrayList {CardFrame::encode(65535)}
                                << QStringList {QStringLiteral("65535")};
    QTest::newRow("card 7996") << QByteArrayList {f} << QStringList {QStringLiteral("7996")};
    QTest::newRow("new card replaces the old") << QByteArrayList {f, CardFrame::encode(42)}
                                               << QStringList {QStringLiteral("7996"), QStringLiteral("42")};
    QTest::newRow("noise, then a card") << QByteArrayList {QByteArray::fromHex("a00b01"),
        CardFrame::encode(7)} << QStringList {QStringLiteral("7")};
    // The frame for 7996 is a00b01001f3c5a78, so the chunks are a00b01001f and 3c5a78. The cut
    // falls inside the card number 1f3c, and the halves must not be put together again.
    QTest::newRow("halves far apart, then a card")
        << QByteArrayList {f.left(5), f.mid(5), CardFrame::encode(7)} << QStringList {QStringLiteral("7")};
    // Sixteen bytes in one chunk: neither copy of the frame may be taken from it, so 7996 must not
    // appear.
    QTest::newRow("two frames together, then a card")
        << QByteArrayList {f + f, CardFrame::encode(7)} << QStringList {QStringLiteral("7")};
}

// A timer feeds the chunks while the QTRY macro below runs the event loop; the spy records each
// text the field takes on. Checking the end text alone would miss a wrong card that was shown
// briefly.
void TestTagbinder::cardShown()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, shown);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    const auto window = openWindow(pty.slavePath());
    auto *epc = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"));
    QVERIFY(epc);
    QSignalSpy texts(epc, &QLineEdit::textChanged);

    // Each chunk goes out once the tool has logged the previous one, so no two are joined.
    int sent = 0;
    QTimer pump;
    connect(&pump, &QTimer::timeout, &pump, [&] {
        // Nothing is written until two slave descriptors are open, the count reached once the
        // window has opened the port. After the last chunk the timer goes on firing without
        // effect.
        if (sent >= chunks.size() || pty.slaveDescriptorsOpen() < 2)
            return;
        // The list must hold the previous chunk's hex as an entire line, not as part of a longer
        // one. So 3c5a78 is not taken as logged merely because a whole frame ending in those
        // digits was.
        if (sent > 0 && !LogCapture::lines().contains(QString::fromLatin1(chunks.at(sent - 1).toHex())))
            return;
        QVERIFY(pty.write(chunks.at(sent)));
        ++sent;
    });
    pump.start(100);
    QTRY_COMPARE_WITH_TIMEOUT(epc->text(), shown.last(), 10000);
    // Makes sure that the expected text did not turn up before every chunk had gone out.
    QCOMPARE(sent, chunks.size());
    QStringList seen;
    for (const QList<QVariant> &t : qAsConst(texts))
        seen << t.at(0).toString();
    QCOMPARE(seen, shown);
}

void TestTagbinder::bindNeedsBothFields_data()
{
    QTest::addColumn<int>("card"); // -1: none read
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("message");

    QTest::newRow("no card") << -1 << QStringLiteral("京A12345") << QStringLiteral("请检查识别卡");
    // With both fields empty the card message wins, which fixes the order of the two checks.
    QTest::newRow("no card, no plate") << -1 << QString() << QStringLiteral("请检查识别卡");
    QTest::newRow("card, no plate") << 7996 << QString() << QStringLiteral("请检查输入的车牌信息");
}

void TestTagbinder::bindNeedsBothFields()
{
    QFETCH(int, card);
    QFETCH(QString, plate);
    QFETCH(QString, message);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    const auto window = openWindow(pty.slavePath());
    auto *plateEdit = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_carPlnum"));
    auto *bind = window->findChild<QPushButton *>(QStringLiteral("pbn_sure"));
    if (card >= 0)
        showCard(pty, window.get(), card);
    plateEdit->setText(plate);

    // Clears what opening the port and reading the card have logged, because the comparison below
    // takes the whole log and allows one message and nothing else.
    init();
    QTest::mouseClick(bind, Qt::LeftButton);
    QCOMPARE(LogCapture::lines(), QStringList {message});
    // A refused bind leaves the typed plate in place for the operator to complete.
    QCOMPARE(plateEdit->text(), plate);
}

bool TestTagbinder::listen(SimServer &server)
{
    // The key is set before listening starts, so even the first frame to arrive is checked against
    // it.
    server.setSignKey(SignKey::value());
    return server.listen();
}

void TestTagbinder::showCard(PtyPair &pty, tagbinder::MainWindow *window, int card)
{
    auto *epc = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"));
    QVERIFY(epc);
    // The window opens the port on its reader thread; a frame written earlier could wait in the
    // line and be joined with the next one.
    QTRY_COMPARE_WITH_TIMEOUT(pty.slaveDescriptorsOpen(), 2, 5000);
    QVERIFY(pty.write(CardFrame::encode(card)));
    QTRY_COMPARE_WITH_TIMEOUT(epc->text(), QString::number(card), 5000);
}

void TestTagbinder::registerConnectsAndRegisters()
{
    SimServer server;
    QVERIFY2(listen(server), qPrintable(server.errorString()));
    // The spies are in place before the window exists, so a connection made too early would be
    // counted too.
    QSignalSpy frames(&server, &SimServer::frameReceived);
    QSignalSpy connections(&server, &SimServer::clientConnected);

    const auto window = openWindow(QStringLiteral("/dev/no-such-reader-port"), server.serverPort());
    auto *reg = window->findChild<QAction *>(QStringLiteral("actionRegister"));
    QVERIFY(reg);
    // No connection before the operator asks for one.
    QCOMPARE(server.connectionCount(), 0);

    reg->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 1, 10000);
    QCOMPARE(connections.count(), 1);
    // The arguments of frameReceived are the frame's type, its body and whether the signature
    // matched. Registration is type 0x00 and must be the first frame on the connection.
    QCOMPARE(frames.at(0).at(0).value<quint8>(), quint8(0x00));
    QCOMPARE(frames.at(0).at(1).toByteArray(), QByteArray(R"({"stationCode":"KV0001"})"));
    QCOMPARE(frames.at(0).at(2).toBool(), true);
}

void TestTagbinder::bindSendsFieldTexts_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("epc");

    QTest::newRow("plate") << 7996 << QStringLiteral("京A12345") << QStringLiteral("7996");
    // Blanks count as a plate: the text is neither trimmed nor refused, and card 0 is a valid card
    // rather than a missing one.
    QTest::newRow("plate of spaces") << 0 << QStringLiteral("   ") << QStringLiteral("0");
    QTest::newRow("spaces around the plate")
        << 65535 << QStringLiteral(" 蒙K 0001 ") << QStringLiteral("65535");
    // The raw string is A"1\2. Both special characters must be escaped in the JSON body, or it
    // would not parse back to the same plate.
    QTest::newRow("quotes and backslash") << 42 << QStringLiteral(R"(A"1\2)") << QStringLiteral("42");
}

void TestTagbinder::bindSendsFieldTexts()
{
    QFETCH(int, card);
    QFETCH(QString, plate);
    QFETCH(QString, epc);

    SimServer server;
    QVERIFY2(listen(server), qPrintable(server.errorString()));
    QSignalSpy frames(&server, &SimServer::frameReceived);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    const auto window = openWindow(pty.slavePath(), server.serverPort());
    auto *epcEdit = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"));
    auto *plateEdit = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_carPlnum"));
    auto *bind = window->findChild<QPushButton *>(QStringLiteral("pbn_sure"));
    auto *reg = window->findChild<QAction *>(QStringLiteral("actionRegister"));
    QVERIFY(epcEdit && plateEdit && bind && reg);

    // Registration has to come first, since a bind without a connection is refused, as
    // bindBeforeRegister shows. The first frame received proves that the connection is up.
    reg->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 1, 10000);
    showCard(pty, window.get(), card);
    plateEdit->setText(plate);
    QTest::mouseClick(bind, Qt::LeftButton);

    QByteArray body;
    bool signatureGood = false;
    // The lambda runs again at each retry and searches all frames so far for type 0x06, the
    // binding, because the registration frame is already in the list. Body and signature result
    // are kept for the checks below.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QList<QVariant> &f : qAsConst(frames)) {
                if (f.at(0).value<quint8>() == 0x06) {
                    body = f.at(1).toByteArray();
                    signatureGood = f.at(2).toBool();
                }
            }
            return !body.isEmpty();
        }(),
        10000);
    QVERIFY(signatureGood);
    // Looks at the raw bytes because the parsed object no longer tells the order of the fields:
    // plateNum must be written first.
    QVERIFY2(body.startsWith(R"({"plateNum":)"), body.constData());
    QJsonParseError error {};
    const QJsonObject object = QJsonDocument::fromJson(body, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value(QStringLiteral("plateNum")).toString(), plate);
    // toString() gives an empty string for a JSON number, so this also requires the card number to
    // be sent as text, "7996" and not 7996.
    QCOMPARE(object.value(QStringLiteral("vehicleId")).toString(), epc);

    // The server's answer is only logged; neither field is cleared.
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::lines().contains(QStringLiteral("绑定成功")), 10000);
    QCOMPARE(epcEdit->text(), epc);
    QCOMPARE(plateEdit->text(), plate);
}

// A bind tried before registration must fail at once and be forgotten. Registering later on the
// same window shows whether it had been queued: a 0x06 frame would then reach the server.
void TestTagbinder::bindBeforeRegister()
{
    SimServer server;
    QVERIFY2(listen(server), qPrintable(server.errorString()));
    QSignalSpy frames(&server, &SimServer::frameReceived);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    const auto window = openWindow(pty.slavePath(), server.serverPort());
    showCard(pty, window.get(), 7996);
    window->findChild<QLineEdit *>(QStringLiteral("lineEdit_carPlnum"))->setText(QStringLiteral("京A12345"));

    init();
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pbn_sure")), Qt::LeftButton);
    QCOMPARE(LogCapture::lines().filter(QStringLiteral("发送绑定失败")).size(), 1);

    // Register afterwards: the first and only frames the server sees come from the registration.
    window->findChild<QAction *>(QStringLiteral("actionRegister"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 1, 10000);
    for (const QList<QVariant> &f : qAsConst(frames))
        QVERIFY(f.at(0).value<quint8>() != 0x06);
    QCOMPARE(frames.at(0).at(0).value<quint8>(), quint8(0x00));
}

// Without a sign key, Register must log one line and open no connection. The window is kept for
// the second attempt, so the key has to be looked up when the action is triggered, not when the
// window is built.
void TestTagbinder::noSignKeyNoConnection()
{
    SimServer server;
    QVERIFY2(listen(server), qPrintable(server.errorString()));
    QSignalSpy connections(&server, &SimServer::clientConnected);
    QSignalSpy frames(&server, &SimServer::frameReceived);

    const QByteArray key = SignKey::value();
    SignKey::set(QByteArray());
    const auto window = openWindow(QStringLiteral("/dev/no-such-reader-port"), server.serverPort());
    auto *reg = window->findChild<QAction *>(QStringLiteral("actionRegister"));
    init();
    reg->trigger();
    // Put back before the comparison: a failed QCOMPARE leaves the function, and the tests that
    // follow would then run without a key. The log check thus relies on trigger() having logged
    // before it returned.
    SignKey::set(key);
    QCOMPARE(LogCapture::lines().filter(QStringLiteral("SignKey")).size(), 1);

    // With the key there, the same action makes the one and only connection.
    reg->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 1, 10000);
    // One connection in total also proves that the first trigger made none, as the spy has been
    // counting since before it.
    QCOMPARE(connections.count(), 1);
}

// Runs the built program as its own process, to cover what the window tests bypass: finding
// tagbinder.ini in the working directory and opening the port named there.
void TestTagbinder::toolReadsConfiguredPort()
{
    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeIni(dir.filePath(QStringLiteral("tagbinder.ini")),
        {QStringLiteral("ComName=") + pty.slavePath(), QStringLiteral("ComBund=57600"),
            QStringLiteral("ServerIP=127.0.0.1"), QStringLiteral("ServerProt=1"),
            QStringLiteral("SignKey=864209")});

    QProcess tool;
    tool.setProgram(QDir(qEnvironmentVariable("STATION_BIN_DIR")).filePath(QStringLiteral("tagbinder")));
    tool.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    tool.start();
    QVERIFY2(tool.waitForStarted(10000), qPrintable(tool.errorString()));

    // The tool opens the port some time after it starts; the card is offered until it is read.
    QByteArray output;
    QTimer reader;
    connect(&reader, &QTimer::timeout, &reader, [&] { pty.write(CardFrame::encode(7996)); });
    reader.start(250);
    // Reading drains the pipe, so the pieces are collected in output; a line split between two
    // reads is still found. The newlines matter: the logged frame a00b01001f3c5a78 also contains
    // 1f3c, but only the decoded card number stands on a line by itself.
    QTRY_VERIFY_WITH_TIMEOUT((output += tool.readAllStandardError()).contains("\n1f3c\n"), 20000);
    reader.stop();
    QVERIFY(output.contains("a00b01001f3c5a78"));
    QVERIFY(!output.contains("打开RFID失败"));
    QVERIFY(!output.contains("864209"));

    // The spy is created before the kill so that the finished signal cannot slip past it. Waiting
    // for it ensures the process is gone before the QProcess and the directory are destroyed.
    QSignalSpy finished(&tool, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    tool.kill();
    QVERIFY(finished.wait(10000));
}

// The tool keeps trying its reader port: a reader that turns up after the start is read.
void TestTagbinder::readerPluggedInLater()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("reader"));
    const auto window = openWindow(path);
    auto *epc = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"));
    QVERIFY(epc);
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains(QStringLiteral("打开RFID失败: ") + path), 5000);

    PtyPair pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
    // The pseudo-terminal's name is not known in advance, so the window is given a fixed path and
    // a link created there later plays the part of plugging in the reader.
    QVERIFY(QFile::link(pty.slavePath(), path));
    // showCard() waits up to five seconds for the port to open, so the window's next try has to
    // fall within that time. 0x1f3c is card 7996.
    showCard(pty, window.get(), 0x1f3c);
    QCOMPARE(LogCapture::count(QStringLiteral("读卡器已重新连接: ") + path), 1);
}

QTEST_MAIN(TestTagbinder)
#include "tst_tagbinder.moc"
