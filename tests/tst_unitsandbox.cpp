#include "PtyPair.h"
#include "SimServer.h"
#include "dbtestutil.h"
#include "stationrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <memory>

namespace {

const QByteArray kKey = "604817";

// The service file as installed: ProtectSystem, ReadWritePaths and ExecStart, %h taken as `home`.
struct UnitSandbox
{
    QString protectSystem;
    QStringList writable; // "-" kept in front of those that may be missing
    QStringList command;

    static UnitSandbox read(const QString &unitFile, const QString &home, QString *error)
    {
        UnitSandbox unit;
        QFile file(unitFile);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            *error = unitFile + QStringLiteral(": ") + file.errorString();
            return unit;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (QString line : lines) {
            line = line.trimmed();
            const int equals = line.indexOf(QLatin1Char('='));
            if (line.startsWith(QLatin1Char('#')) || equals < 0)
                continue;
            const QString key = line.left(equals);
            QString value = line.mid(equals + 1);
            value.replace(QStringLiteral("%h"), home);
            if (key == QLatin1String("ProtectSystem"))
                unit.protectSystem = value;
            else if (key == QLatin1String("ReadWritePaths"))
                unit.writable += value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            else if (key == QLatin1String("ExecStart"))
                unit.command = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        return unit;
    }
};

// What ProtectSystem=strict and ReadWritePaths build, in a mount namespace of the station's own:
// every mount read-only but the kernel's API file systems, then each writable path bound over
// itself read-write. The script checks the sandbox before it runs the command (status 90).
const char *const kSandboxScript = R"(
set -u
probe=$1; shift
count=$1; shift
paths=""
while [ "$count" -gt 0 ]; do paths="$paths
$1"; shift; count=$((count - 1)); done
for m in $(awk '{ print $5 }' /proc/self/mountinfo | sort -u); do
  case $m in /proc|/proc/*|/sys|/sys/*|/dev|/dev/*) continue ;; esac
  mount -o remount,bind,ro "$m" 2>/dev/null
done
echo "$paths" | while IFS= read -r p; do
  [ -n "$p" ] || continue
  case $p in -*) p=${p#-}; [ -e "$p" ] || continue ;; esac
  mount --bind "$p" "$p" && mount -o remount,bind,rw "$p" || exit 91
done || exit 91
if touch "$probe" 2>/dev/null; then echo "sandbox: $probe is writable" >&2; exit 90; fi
exec "$@"
)";

} // namespace

// The station under its unit's file-system sandbox (derived from the unit file itself), against the
// simulated server and a reader on a pseudo-terminal: it registers, reads a card, and a binding
// reaches the server. The same sandbox without the serial port's lock folder shows what the sandbox
// stops: the reader never opens.
class TestUnitSandbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stationUnderItsUnit_data();
    void stationUnderItsUnit();

private:
    QString m_unitFile;
};

void TestUnitSandbox::initTestCase()
{
    QVERIFY(!StationRun::binDir().isEmpty());
    m_unitFile = qEnvironmentVariable("STATION_SOURCE_DIR") + QStringLiteral("/packaging/vidstation.service");
    QVERIFY2(QFile::exists(m_unitFile), qPrintable(m_unitFile));
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("a mount namespace needs root and unshare");
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
    QVERIFY(probe.waitForFinished(10000));
    if (probe.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("no mount namespace here: ")
            + QString::fromLocal8Bit(probe.readAllStandardError())));
}

void TestUnitSandbox::stationUnderItsUnit_data()
{
    QTest::addColumn<QString>("withoutPath");
    QTest::addColumn<bool>("readsCards");
    QTest::newRow("as the unit says") << QString() << true;
    QTest::newRow("without the lock folder") << QStringLiteral("-/run/lock") << false;
}

void TestUnitSandbox::stationUnderItsUnit()
{
    QFETCH(QString, withoutPath);
    QFETCH(bool, readsCards);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    QString error;
    UnitSandbox unit = UnitSandbox::read(m_unitFile, home, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(unit.protectSystem, QStringLiteral("strict"));
    QVERIFY(!unit.command.isEmpty());
    QCOMPARE(unit.command.first(), QStringLiteral("/usr/bin/vidstation"));
    unit.command.first() = StationRun::binDir() + QStringLiteral("/vidstation");
    if (!withoutPath.isEmpty())
        QVERIFY(unit.writable.removeAll(withoutPath) == 1);

    const int dataAt = unit.command.indexOf(QStringLiteral("--data-dir"));
    QVERIFY(dataAt > 0 && dataAt + 1 < unit.command.size());
    const QString data = unit.command.at(dataAt + 1);
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.cache")));

    SimServer server;
    server.setSignKey(kKey);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QStringList bindings;
    int registrations = 0;
    connect(&server, &SimServer::frameReceived, this, [&](quint8 opCode, const QByteArray &body, bool good) {
        QVERIFY(good);
        if (opCode == 0x00)
            ++registrations;
        else if (opCode == 0x06)
            bindings << QString::fromUtf8(body);
    });
    PtyPair reader;
    QVERIFY(reader.isOpen());

    const auto db = [&](const QStringList &args, const QByteArray &input = QByteArray()) {
        return StationRun::runStationdbIn(
            dir.path(), args + QStringList {QStringLiteral("--data-dir"), data}, input);
    };
    QCOMPARE(db({QStringLiteral("init")}), 0);
    QCOMPARE(db({QStringLiteral("set"), QStringLiteral("ServerIP"), QStringLiteral("127.0.0.1")}), 0);
    QCOMPARE(
        db({QStringLiteral("set"), QStringLiteral("ServerProt"), QString::number(server.serverPort())}), 0);
    QCOMPARE(db({QStringLiteral("set"), QStringLiteral("ComName"), reader.slavePath()}), 0);
    QCOMPARE(db({QStringLiteral("set"), QStringLiteral("ComBund"), QStringLiteral("57600")}), 0);
    QCOMPARE(db({QStringLiteral("set"), QStringLiteral("SignKey"), QString::fromLatin1(kKey)}), 0);
    QCOMPARE(db({QStringLiteral("set-password")}, "sandbox-pass\n"), 0);
    {
        // One binding made before this start: the station sends it once it is registered.
        RawConnection raw(data + QStringLiteral("/KV_DATA"), QStringLiteral("fill"));
        QVERIFY(fillBindingOutbox(raw, 1));
    }

    QStringList args {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
        QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kSandboxScript),
        QStringLiteral("sandbox"), dir.filePath(QStringLiteral("outside-the-sandbox")),
        QString::number(unit.writable.size())};
    args += unit.writable;
    args += unit.command;
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("VIDSTATION_START_BOX_MS"), QStringLiteral("0"));
    station.setProcessEnvironment(env);
    station.setProcessChannelMode(QProcess::ForwardedChannels);
    station.start(QStringLiteral("unshare"), args);
    QVERIFY(station.waitForStarted(10000));
    const auto stop = qScopeGuard([&station] {
        station.terminate();
        if (!station.waitForFinished(10000))
            station.kill();
        station.waitForFinished(10000);
    });

    const QString logFolder = data + QStringLiteral("/log");
    QTRY_VERIFY2_WITH_TIMEOUT(registrations >= 1 || station.state() != QProcess::Running,
        qPrintable(StationRun::logIn(logFolder)), 20000);
    QCOMPARE(station.state(), QProcess::Running);
    // Written to the data folder, the one place the unit lets it write.
    QTRY_COMPARE_WITH_TIMEOUT(bindings.size(), 1, 15000);
    QVERIFY2(bindings.first().contains(QStringLiteral("\"P1\"")), qPrintable(bindings.first()));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("outside-the-sandbox"))));

    QVERIFY(reader.write(QByteArray::fromHex("a00b01001f3c5a78")));
    if (readsCards) {
        QTRY_VERIFY2_WITH_TIMEOUT(StationRun::logIn(logFolder).contains(QStringLiteral("card number: 7996")),
            qPrintable(StationRun::logIn(logFolder)), 10000);
    } else {
        // The port's lock file cannot be made: the reader stays closed and says why. A stale lock
        // another run left for the same pseudo-terminal cannot be cleared either, and Qt words that
        // as an error while locking.
        const QRegularExpression lockRefused(
            QStringLiteral("error while (creating lock file|locking the device)"));
        QTRY_VERIFY2_WITH_TIMEOUT(StationRun::logIn(logFolder).contains(lockRefused),
            qPrintable(StationRun::logIn(logFolder)), 10000);
        QVERIFY(!StationRun::logIn(logFolder).contains(QStringLiteral("card number:")));
    }
}

QTEST_GUILESS_MAIN(TestUnitSandbox)
#include "tst_unitsandbox.moc"
