#include <QtTest>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>

#include <qt_windows.h>

#include <dbt.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "CardFrame.h"
#include "ComChange.h"
#include "ReadEPCControl.h"
#include "ReaderPortList.h"
#include "StationLock.h"
#include "StationPaths.h"
#include "stationrun.h"

// The station's Windows code on Windows itself (or Wine): the lock, the folders, COM ports, the
// device-change messages and the log's encoding, with the real programs where it matters.
// STATION_BIN_DIR names the folder of the Windows programs; STATION_TEST_COM a COM port that the
// test command maps to a simulated reader.
namespace {

const QString kRunning = QStringLiteral("程序已在运行");

QString program(const QString &name)
{
    return StationRun::binDir() + QLatin1Char('/') + name + QStringLiteral(".exe");
}

// Runs stationdb.exe with `args`; its exit code, or -1 when it did not end normally.
int stationdb(const QStringList &args, const QByteArray &input = QByteArray(), QString *output = nullptr)
{
    return StationRun::runStationdbIn(QDir::currentPath(), args, input, output);
}

// A KV_DATA in `folder` with every setting a station needs; its server is nowhere.
bool prepareData(const QString &folder)
{
    const QStringList dir {QStringLiteral("--data-dir"), folder};
    const auto set = [&dir](const char *key, const QString &value) {
        return stationdb(QStringList {QStringLiteral("set"), QString::fromLatin1(key), value,
                             QStringLiteral("--force")}
                   + dir)
            == 0;
    };
    return stationdb(QStringList {QStringLiteral("init")} + dir) == 0
        && set("ServerIP", QStringLiteral("127.0.0.1")) && set("ServerProt", QStringLiteral("9"))
        && set("ComName", QStringLiteral("COM99")) && set("ComBund", QStringLiteral("57600"))
        && set("SignKey", QStringLiteral("123456"))
        && stationdb(QStringList {QStringLiteral("set-password")} + dir, "Secret-77\n") == 0;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<QProcess> startStation(const QString &workDir, const QStringList &args)
{
    auto station = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VIDSTATION_START_BOX_MS"), QStringLiteral("0"));
    station->setProcessEnvironment(env);
    station->setWorkingDirectory(workDir);
    station->start(program(QStringLiteral("vidstation")), args);
    return station;
}

void stop(QProcess *process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->kill();
    process->waitForFinished(10000);
}

// A device-change broadcast as Windows sends it for a serial port.
std::vector<char> portBroadcast(const QString &name, DWORD deviceType = DBT_DEVTYP_PORT)
{
    const std::wstring wide = name.toStdWString();
    const std::size_t size = offsetof(DEV_BROADCAST_PORT_W, dbcp_name) + (wide.size() + 1) * sizeof(wchar_t);
    std::vector<char> buffer(size, '\0');
    auto *port = reinterpret_cast<DEV_BROADCAST_PORT_W *>(buffer.data());
    port->dbcp_size = DWORD(size);
    port->dbcp_devicetype = deviceType;
    std::copy(wide.begin(), wide.end(), port->dbcp_name);
    return buffer;
}

} // namespace

Q_DECLARE_METATYPE(StationPaths::Source)

class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lockHeldUntilReleased();
    void secondStationRefusedAndLockTakenOver();
    void logTextIsUtf8();
    void dataFolderRule_data();
    void dataFolderRule();
    void stationInTheUserDataFolder();
    void comPortNamesInSettingsList();
    void deviceChangeMessages();
    void readerOnComPort();

private:
    QTemporaryDir m_root;
    // A data folder whose path has Chinese and spaces, as a Windows user's folders do.
    QString m_data;
};

void TestWindows::initTestCase()
{
    QVERIFY2(QFileInfo(program(QStringLiteral("vidstation"))).isFile(), "STATION_BIN_DIR names no programs");
    QVERIFY(m_root.isValid());
    m_data = m_root.filePath(QStringLiteral("车站 数据/站点 一"));
    QVERIFY(QDir().mkpath(m_data));
    QVERIFY(prepareData(m_data));
    QVERIFY(QFileInfo(m_data + QStringLiteral("/KV_DATA")).isFile());
    QString listed;
    QCOMPARE(
        stationdb({QStringLiteral("list"), QStringLiteral("--data-dir"), m_data}, QByteArray(), &listed), 0);
    QVERIFY2(listed.contains(QStringLiteral("COM99")), qPrintable(listed));
}

// LockFileEx: a second handle, in this process or another, is refused while the first holds it.
void TestWindows::lockHeldUntilReleased()
{
    const QString file = m_root.filePath(QStringLiteral("锁 测试/KV_DATA.lock"));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    {
        StationLock first(file);
        QCOMPARE(first.acquire(), StationLock::Result::Locked);
        QVERIFY(first.takenOver().isEmpty());
        StationLock second(file);
        QCOMPARE(second.acquire(), StationLock::Result::HeldByAnother);
        QCOMPARE(second.holder(),
            QStringLiteral("process %1 on %2")
                .arg(QCoreApplication::applicationPid())
                .arg(QSysInfo::machineHostName()));
    }
    QVERIFY(!QFileInfo::exists(file));
    StationLock third(file);
    QCOMPARE(third.acquire(), StationLock::Result::Locked);
}

// The real station holds its folder; a second one is refused with its box text; once the first is
// killed its lock is free and the file it left is taken over.
void TestWindows::secondStationRefusedAndLockTakenOver()
{
    const QStringList args {QStringLiteral("--data-dir"), m_data};
    const QString log = StationRun::logFileIn(m_data + QStringLiteral("/log"));
    auto first = startStation(m_root.path(), args);
    QVERIFY(first->waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(
        QString::fromUtf8(readAll(log)).contains(QStringLiteral("connectSql ok")), 60000);
    const QString lockFile = m_data + QStringLiteral("/KV_DATA.lock");
    QVERIFY(readAll(lockFile).startsWith(QByteArray::number(first->processId()) + '\n'));

    // A program without a console: its log tells what its box said.
    QVERIFY(!QString::fromUtf8(readAll(log)).contains(kRunning));
    auto second = startStation(m_root.path(), args);
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 3);
    QVERIFY(QString::fromUtf8(readAll(log)).contains(kRunning));
    QCOMPARE(first->state(), QProcess::Running);

    {
        StationLock mine(lockFile);
        QCOMPARE(mine.acquire(), StationLock::Result::HeldByAnother);
        QCOMPARE(mine.holder(),
            QStringLiteral("process %1 on %2").arg(first->processId()).arg(QSysInfo::machineHostName()));
    }
    // TerminateProcess: no clean-up of its own, the file stays with the dead station's id.
    stop(first.get());
    QVERIFY(QFileInfo::exists(lockFile));
    StationLock mine(lockFile);
    QCOMPARE(mine.acquire(), StationLock::Result::Locked);
    QVERIFY2(mine.takenOver().contains(QStringLiteral("has ended")), qPrintable(mine.takenOver()));
}

// The Chinese texts of the log are UTF-8 bytes in the file, whatever the ANSI code page.
void TestWindows::logTextIsUtf8()
{
    const QByteArray bytes = readAll(StationRun::logFileIn(m_data + QStringLiteral("/log")));
    QVERIFY(!bytes.isEmpty());
    QVERIFY(bytes.contains(kRunning.toUtf8()));
    QVERIFY(!bytes.contains("??????"));
    // The whole file decodes without a replacement character.
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    QCOMPARE(state.invalidChars, 0);
    QVERIFY(text.contains(QStringLiteral("connectSql ok")));
}

void TestWindows::dataFolderRule_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("kvDataInWork");
    QTest::addColumn<StationPaths::Source>("source");
    QTest::addColumn<QString>("database");

    using S = StationPaths::Source;
    QTest::newRow("--data-dir wins") << QStringLiteral("站点 二") << true << S::Option
                                     << "work/站点 二/KV_DATA";
    QTest::newRow("KV_DATA in the working folder") << QString() << true << S::WorkingFolder << "work/KV_DATA";
    QTest::newRow("otherwise the local application data") << QString() << false << S::UserData << QString();
}

// %LOCALAPPDATA%\<program>: Program Files is not writable for the station's user.
void TestWindows::dataFolderRule()
{
    QFETCH(QString, option);
    QFETCH(bool, kvDataInWork);
    QFETCH(StationPaths::Source, source);
    QFETCH(QString, database);

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/路径 测试-XXXXXX"));
    QVERIFY(root.isValid());
    const QString work = root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    if (kvDataInWork) {
        QFile file(work + QStringLiteral("/KV_DATA"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    const StationPaths paths = StationPaths::forProcess(option);
    QVERIFY(QDir::setCurrent(previous));

    const QString localAppData = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    QVERIFY(!localAppData.isEmpty());
    const QString expected = database.isEmpty()
        ? localAppData + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral("/KV_DATA")
        : root.filePath(database);
    QCOMPARE(paths.source(), source);
    QCOMPARE(paths.databaseFile().toLower(), QDir::cleanPath(expected).toLower());
}

// The real station started where no KV_DATA is and without --data-dir names its KV_DATA in
// %LOCALAPPDATA%\\vidstation and logs there.
void TestWindows::stationInTheUserDataFolder()
{
    const QString folder =
        QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA")) + QStringLiteral("/vidstation");
    if (QFileInfo::exists(folder + QStringLiteral("/KV_DATA")))
        QSKIP("this user has a station's KV_DATA: not touched");
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const QString logFile = StationRun::logFileIn(folder + QStringLiteral("/log"));
    const int before = readAll(logFile).size();
    const auto named = [&logFile, &folder, before] {
        const QString log = QString::fromUtf8(readAll(logFile).mid(before));
        return log.contains(QStringLiteral("(user data folder)"))
            && log.contains(folder + QStringLiteral("/KV_DATA"), Qt::CaseInsensitive);
    };
    auto station = startStation(empty.path(), {});
    QVERIFY(station->waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(named(), 60000);
    QVERIFY(!QFileInfo::exists(empty.filePath(QStringLiteral("log"))));
    stop(station.get());
}

// The settings page offers the ports present, COM1 to COM18 and the current setting.
void TestWindows::comPortNamesInSettingsList()
{
    QStringList com;
    for (int i = 1; i <= 18; ++i)
        com << QStringLiteral("COM%1").arg(i);
    QCOMPARE(ReaderPortList::fixedNames(), com);
    const QStringList list =
        ReaderPortList::build({QStringLiteral("COM21"), QStringLiteral("COM3")}, QStringLiteral("COM30"));
    const QStringList expected = QStringList {QStringLiteral("COM21"), QStringLiteral("COM3")} + com.mid(0, 2)
        + com.mid(3) + QStringList {QStringLiteral("COM30")};
    QCOMPARE(list, expected);
}

// WM_DEVICECHANGE as the system sends it, through the application's native event filters (the way
// Qt hands a window's messages on) to the watcher. Windows refuses to post this message with its
// record, so the test delivers it the way the window procedure does.
void TestWindows::deviceChangeMessages()
{
    HWND window =
        CreateWindowExW(0, L"STATIC", L"watched", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HWND other =
        CreateWindowExW(0, L"STATIC", L"other", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    QVERIFY(window && other);
    ComChange *watcher = ComChange::getInstance();
    watcher->setHWND(window);
    QObject client;
    watcher->watch(&client);
    QSignalSpy spy(watcher, &ComChange::comStatus);

    const std::vector<char> arrival = portBroadcast(QStringLiteral("COM7"));
    const std::vector<char> volume = portBroadcast(QStringLiteral("D:"), DBT_DEVTYP_VOLUME);
    const auto deliver = [](HWND to, WPARAM event, const std::vector<char> &record) {
        MSG msg = {};
        msg.hwnd = to;
        msg.message = WM_DEVICECHANGE;
        msg.wParam = event;
        msg.lParam = LPARAM(record.data());
        long result = 0;
        // Passed on to the window whatever the watcher saw.
        return !QAbstractEventDispatcher::instance()->filterNativeEvent(
            QByteArrayLiteral("windows_generic_MSG"), &msg, &result);
    };
    // Ignored: another window's message, another device type; then the arrival and the removal.
    QVERIFY(deliver(other, DBT_DEVICEARRIVAL, arrival));
    QVERIFY(deliver(window, DBT_DEVICEARRIVAL, volume));
    QCOMPARE(spy.count(), 0);
    QVERIFY(deliver(window, DBT_DEVICEARRIVAL, arrival));
    QVERIFY(deliver(window, DBT_DEVICEREMOVECOMPLETE, arrival));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0), (QVariantList {QStringLiteral("COM7"), true}));
    QCOMPARE(spy.at(1), (QVariantList {QStringLiteral("COM7"), false}));

    // Nobody watching: nothing reported.
    watcher->unwatch(&client);
    QVERIFY(deliver(window, DBT_DEVICEARRIVAL, arrival));
    QCOMPARE(spy.count(), 2);
    DestroyWindow(window);
    DestroyWindow(other);
}

// Wine's version, empty on Windows itself.
QString wineVersion()
{
    using Version = const char *(*)();
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    return version ? QString::fromLatin1(version()) : QString();
}

// The reader's Windows port path: a COM port that does not exist, and the one that the test
// command maps to the simulator's reader (STATION_TEST_COM), which writes the card
// STATION_TEST_CARD every second.
void TestWindows::readerOnComPort()
{
    const QString mapped = qEnvironmentVariable("STATION_TEST_COM");
    bool cardOk = false;
    const int card = qEnvironmentVariableIntValue("STATION_TEST_CARD", &cardOk);
    if (mapped.isEmpty() || !cardOk)
        QSKIP("STATION_TEST_COM and STATION_TEST_CARD are not set: no mapped reader port");

    QThread thread;
    auto *reader = new ReadEPCControl;
    reader->moveToThread(&thread);
    connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
    thread.start();
    const auto stopThread = qScopeGuard([&thread] {
        thread.quit();
        thread.wait(10000);
    });
    QSignalSpy status(reader, &ReadEPCControl::SendRFIDStatus);
    QSignalSpy chunks(reader->bursts(), &BurstAssembler::burstEnded);
    QMetaObject::invokeMethod(
        reader, "setComm", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("COM99")), Q_ARG(long, 57600));
    QVERIFY(status.wait(10000));
    QCOMPARE(status.takeFirst().at(0).toBool(), false);

    QMetaObject::invokeMethod(
        reader, "reopen", Qt::QueuedConnection, Q_ARG(QString, mapped), Q_ARG(long, 57600));
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 10000);
    QCOMPARE(status.takeFirst().at(0).toBool(), true);
    // Wine 8 decides "bytes arrived" from the serial driver's interrupt counters, which a
    // pseudo-terminal lacks: the port's wait never ends there (docs/windows.md).
    if (!wineVersion().isEmpty())
        QEXPECT_FAIL("", "Wine delivers no bytes from a pseudo-terminal to an overlapped serial wait", Abort);
    QVERIFY(chunks.wait(5000));
    QCOMPARE(chunks.first().first().toByteArray(), CardFrame::encode(card));
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
