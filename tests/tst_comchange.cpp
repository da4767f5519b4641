#include "Bridge.h"
#include "StationSetup.h"
#include "ComChange.h"
#include "PollingPortSource.h"
#include "PortSource.h"
#include "PortTest.h"
#include "PtyPair.h"
#include "globalsettings.h"
#ifdef COMCHANGE_HAVE_UDEV
#include "UdevPortSource.h"
#endif

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <pty.h>
#include <unistd.h>

#include <memory>

using vidstation::Bridge;

namespace {

// Lists whatever the test puts in; reports changes only when told to.
class FakeSource : public PortSource
{
public:
    QStringList list;

    QStringList ports() const override { return list; }
    void report(const QString &name, bool flag) { Q_EMIT portChanged(name, flag); }
};

// Reports a change only while it runs, as the real sources do; counts its starts.
class WatchingSource : public PortSource
{
public:
    int starts = 0;

    // True when the change was reported.
    bool report(const QString &name, bool flag)
    {
        if (isRunning())
            Q_EMIT portChanged(name, flag);
        return isRunning();
    }

protected:
    void startWatching() override { ++starts; }
};

// A pseudo-terminal whose slave stands in for a serial port.
class Pty
{
public:
    Pty()
    {
        char name[256] = {};
        int slave = -1;
        if (openpty(&m_master, &slave, name, nullptr, nullptr) == 0) {
            ::close(slave);
            m_path = QString::fromLocal8Bit(name);
        }
    }
    ~Pty()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    QString path() const { return m_path; }

private:
    int m_master = -1;
    QString m_path;
};

QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

QList<QComboBox *> boxes(PortTest &window)
{
    QList<QComboBox *> found;
    for (const char *name : {"comboBox", "comboBox_2", "comboBox_3", "comboBox_4"})
        found.append(window.findChild<QComboBox *>(QLatin1String(name)));
    return found;
}

// Every one of the four lists must show exactly this.
void verifyLists(PortTest &window, const QStringList &expected)
{
    const QList<QComboBox *> all = boxes(window);
    QCOMPARE(all.size(), 4);
    for (QComboBox *box : all) {
        QVERIFY(box);
        QCOMPARE(items(box), expected);
    }
}

} // namespace

class TestComChange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void singleInstance();
    void windowFollowsEvents_data();
    void windowFollowsEvents();
    void heldPortLeftOut();
    void udevEvents_data();
    void udevEvents();
    void udevMonitorOnlyWhileRunning();
    void defaultSourceChosen_data();
    void defaultSourceChosen();
    void pollingSource();
    void pollingEnumeratesOnlyOnChange();
    void pollingStopped();
    void folderNames();
    void watchingFollowsClients();
    void watchingFollowsReader();

private:
    FakeSource *m_fake = nullptr;
};

void TestComChange::init()
{
    m_fake = new FakeSource;
    ComChange::getInstance()->setPortSource(m_fake);
}

void TestComChange::singleInstance()
{
    ComChange *first = ComChange::getInstance();
    QVERIFY(first);
    QCOMPARE(ComChange::getInstance(), first);
    QVERIFY(!first->parent());
    QCOMPARE(first->thread(), qApp->thread());
    QCOMPARE(first->portSource(), m_fake);
}

void TestComChange::windowFollowsEvents_data()
{
    // "PTY" in a column stands for the path of a free pseudo-terminal.
    QTest::addColumn<QStringList>("initial");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("arrival") << QStringList() << QStringList {"+ttyUSB0"} << QStringList {"ttyUSB0"};
    QTest::newRow("arrival and removal")
        << QStringList() << QStringList {"+ttyUSB0", "-ttyUSB0"} << QStringList();
    QTest::newRow("removal of a listed port") << QStringList {"PTY"} << QStringList {"-PTY"} << QStringList();
    QTest::newRow("same port twice") << QStringList() << QStringList {"+ttyUSB0", "+ttyACM0", "+ttyUSB0"}
                                     << QStringList {"ttyUSB0", "ttyACM0", "ttyUSB0"};
    QTest::newRow("one removal removes only the first")
        << QStringList() << QStringList {"+ttyUSB0", "+ttyACM0", "+ttyUSB0", "-ttyUSB0"}
        << QStringList {"ttyACM0", "ttyUSB0"};
    QTest::newRow("listed port arrives again")
        << QStringList {"PTY"} << QStringList {"+PTY", "-PTY"} << QStringList {"PTY"};
    QTest::newRow("removal of an unknown name")
        << QStringList {"PTY"} << QStringList {"+ttyUSB0", "-ttyS9"} << QStringList {"PTY", "ttyUSB0"};
    QTest::newRow("removal matches case")
        << QStringList() << QStringList {"+ttyUSB0", "-ttyusb0", "-ttyUSB"} << QStringList {"ttyUSB0"};
}

void TestComChange::windowFollowsEvents()
{
    QFETCH(QStringList, initial);
    QFETCH(QStringList, events);
    QFETCH(QStringList, expected);

    Pty pty;
    QVERIFY(!pty.path().isEmpty());
    const auto resolve = [&pty](QString name) { return name.replace(QLatin1String("PTY"), pty.path()); };
    for (const QString &name : qAsConst(initial))
        m_fake->list.append(resolve(name));

    PortTest window(nullptr);
    QCOMPARE(window.windowTitle(), QStringLiteral("获取所有可用串口；串口热插拔监测。"));
    verifyLists(window, m_fake->list);

    QSignalSpy spy(ComChange::getInstance(), &ComChange::comStatus);
    for (const QString &event : qAsConst(events))
        m_fake->report(resolve(event.mid(1)), event.startsWith(QLatin1Char('+')));
    QCOMPARE(spy.count(), events.size());

    QStringList resolved;
    for (const QString &name : qAsConst(expected))
        resolved.append(resolve(name));
    verifyLists(window, resolved);
}

void TestComChange::heldPortLeftOut()
{
    Pty free;
    Pty held;
    QVERIFY(!free.path().isEmpty());
    QVERIFY(!held.path().isEmpty());
    m_fake->list = QStringList {free.path(), held.path(), QStringLiteral("/dev/no-such-serial-port")};

    auto holder = std::make_unique<QSerialPort>();
    holder->setPortName(held.path());
    QVERIFY2(holder->open(QIODevice::ReadWrite), qPrintable(holder->errorString()));

    QCOMPARE(ComChange::getAvailablePort(), QStringList {free.path()});
    {
        PortTest window(nullptr);
        verifyLists(window, QStringList {free.path()});
    }

    // The probe must not keep the ports it opened.
    QSerialPort other;
    other.setPortName(free.path());
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    other.close();

    holder.reset();
    QCOMPARE(ComChange::getAvailablePort(), (QStringList {free.path(), held.path()}));
}

void TestComChange::udevEvents_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("subsystem");
    QTest::addColumn<QByteArray>("devnode");
    QTest::addColumn<QByteArray>("devpath");
    QTest::addColumn<QByteArray>("sysname");
    QTest::addColumn<int>("expected"); // -1 no signal, 0 removed, 1 arrived

    const QByteArray usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
    QTest::newRow("usb adapter plugged") << QByteArray("add") << QByteArray("tty")
                                         << QByteArray("/dev/ttyUSB0") << usb << QByteArray("ttyUSB0") << 1;
    QTest::newRow("usb adapter unplugged") << QByteArray("remove") << QByteArray("tty")
                                           << QByteArray("/dev/ttyUSB0") << usb << QByteArray("ttyUSB0") << 0;
    QTest::newRow("change of a port") << QByteArray("change") << QByteArray("tty")
                                      << QByteArray("/dev/ttyUSB0") << usb << QByteArray("ttyUSB0") << -1;
    QTest::newRow("storage device") << QByteArray("add") << QByteArray("block") << QByteArray("/dev/sdb")
                                    << QByteArray("/devices/pci0000:00/usb1/1-3/host6/block/sdb")
                                    << QByteArray("sdb") << -1;
    QTest::newRow("no device node") << QByteArray("add") << QByteArray("tty") << QByteArray() << usb
                                    << QByteArray("ttyUSB0") << -1;
    QTest::newRow("virtual terminal") << QByteArray("add") << QByteArray("tty") << QByteArray("/dev/tty7")
                                      << QByteArray("/devices/virtual/tty/tty7") << QByteArray("tty7") << -1;
}

void TestComChange::udevEvents()
{
#ifdef COMCHANGE_HAVE_UDEV
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, subsystem);
    QFETCH(QByteArray, devnode);
    QFETCH(QByteArray, devpath);
    QFETCH(QByteArray, sysname);
    QFETCH(int, expected);

    // Works whether or not this machine lets the monitor connect.
    auto *source = new UdevPortSource;
    ComChange::getInstance()->setPortSource(source);
    QSignalSpy spy(ComChange::getInstance(), &ComChange::comStatus);
    source->handleEvent(action, subsystem, devnode, devpath, sysname);
    if (expected < 0) {
        QCOMPARE(spy.count(), 0);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString::fromLatin1(sysname));
        QCOMPARE(spy.at(0).at(1).toBool(), expected == 1);
    }
#else
    QSKIP("no udev on this platform");
#endif
}

// Stopped, the udev source holds no monitor, so no events queue up for it.
void TestComChange::udevMonitorOnlyWhileRunning()
{
#ifdef COMCHANGE_HAVE_UDEV
    UdevPortSource source;
    QVERIFY(!source.isListening());
    source.start();
    QCOMPARE(source.isListening(), source.isMonitoring());
    source.stop();
    QVERIFY(!source.isListening());
    source.start();
    QCOMPARE(source.isListening(), source.isMonitoring());
#else
    QSKIP("no udev on this platform");
#endif
}

void TestComChange::defaultSourceChosen_data()
{
    QTest::addColumn<QByteArray>("chosen");
    QTest::newRow("polling") << QByteArray("polling");
    QTest::newRow("udev") << QByteArray("udev");
}

// STATION_PORT_WATCH picks the default source; the udev monitor only where it can be set up.
void TestComChange::defaultSourceChosen()
{
    QFETCH(QByteArray, chosen);
    const QByteArray before = qgetenv("STATION_PORT_WATCH");
    qputenv("STATION_PORT_WATCH", chosen);
    ComChange::getInstance()->setPortSource(nullptr);
    const QString method = ComChange::getInstance()->portSource()->method();
    if (before.isNull())
        qunsetenv("STATION_PORT_WATCH");
    else
        qputenv("STATION_PORT_WATCH", before);
    QVERIFY(!ComChange::getInstance()->portSource()->isRunning());
    if (chosen == "polling") {
        QCOMPARE(method, QStringLiteral("polling every 1000 ms"));
        return;
    }
#ifdef COMCHANGE_HAVE_UDEV
    UdevPortSource probe;
    QCOMPARE(method,
        probe.isMonitoring() ? QStringLiteral("udev monitor") : QStringLiteral("polling every 1000 ms"));
#else
    QCOMPARE(method, QStringLiteral("polling every 1000 ms"));
#endif
}

void TestComChange::pollingSource()
{
    Pty pty;
    QVERIFY(!pty.path().isEmpty());
    auto present = std::make_shared<QStringList>(QStringList {pty.path()});
    auto calls = std::make_shared<int>(0);
    auto *source = new PollingPortSource([present, calls] {
        ++*calls;
        return *present;
    });
    QSignalSpy compared(source, &PollingPortSource::compared);
    ComChange::getInstance()->setPortSource(source);
    PortTest window(nullptr);
    verifyLists(window, QStringList {pty.path()});
    QSignalSpy spy(ComChange::getInstance(), &ComChange::comStatus);

    // Idle: comparisons run, nothing is reported, and the list is read only when comparing.
    const int callsBefore = *calls;
    QTRY_VERIFY_WITH_TIMEOUT(compared.count() >= 2, 15000);
    // Timers fire late under load, never early: more would mean polling far too often.
    QVERIFY(compared.count() <= 3);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(*calls - callsBefore, compared.count());
    verifyLists(window, QStringList {pty.path()});

    *present = QStringList {QStringLiteral("ttyUSB3"), pty.path()};
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("ttyUSB3"));
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    verifyLists(window, QStringList {pty.path(), QStringLiteral("ttyUSB3")});

    *present = QStringList {QStringLiteral("ttyUSB3")};
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QCOMPARE(spy.at(1).at(0).toString(), pty.path());
    QCOMPARE(spy.at(1).at(1).toBool(), false);
    verifyLists(window, QStringList {QStringLiteral("ttyUSB3")});
}

// With a probe, a comparison enumerates only when the probe's listing has changed, and once more
// after that; an unchanged listing costs no enumeration at all.
void TestComChange::pollingEnumeratesOnlyOnChange()
{
    auto present = std::make_shared<QStringList>(QStringList {QStringLiteral("ttyS0")});
    // The enumeration that first shows `present`; before it, the enumeration is a step behind.
    auto completeFrom = std::make_shared<int>(0);
    auto previous = std::make_shared<QStringList>(*present);
    auto nodes = std::make_shared<QStringList>(QStringList {QStringLiteral("tty0"), QStringLiteral("ttyS0")});
    auto enumerations = std::make_shared<int>(0);
    PollingPortSource source(
        [present, previous, completeFrom, enumerations] {
            ++*enumerations;
            return *enumerations >= *completeFrom ? *present : *previous;
        },
        [nodes] { return *nodes; }, 20);
    QSignalSpy compared(&source, &PollingPortSource::compared);
    QSignalSpy changed(&source, &PortSource::portChanged);
    source.start();
    QCOMPARE(*enumerations, 1);

    QTRY_VERIFY_WITH_TIMEOUT(compared.count() >= 5, 5000);
    QCOMPARE(*enumerations, 1);
    QCOMPARE(changed.count(), 0);

    // The node appears before the port is complete: the enumeration at the change still misses it,
    // the one at the comparison after finds it.
    *completeFrom = *enumerations + 2;
    *present = QStringList {QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")};
    *nodes = QStringList {QStringLiteral("tty0"), QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")};
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("ttyUSB0"));
    QCOMPARE(changed.at(0).at(1).toBool(), true);
    QCOMPARE(*enumerations, 3);

    // Settled: no more enumerations while the listing stays as it is.
    compared.clear();
    QTRY_VERIFY_WITH_TIMEOUT(compared.count() >= 5, 5000);
    QCOMPARE(*enumerations, 3);
    QCOMPARE(changed.count(), 1);

    *previous = *present;
    *present = QStringList {QStringLiteral("ttyS0")};
    *nodes = QStringList {QStringLiteral("tty0"), QStringLiteral("ttyS0")};
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
    QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("ttyUSB0"));
    QCOMPARE(changed.at(1).at(1).toBool(), false);
    QTRY_COMPARE_WITH_TIMEOUT(*enumerations, 5, 5000);
    compared.clear();
    QTRY_VERIFY_WITH_TIMEOUT(compared.count() >= 5, 5000);
    QCOMPARE(*enumerations, 5);
}

// Stopped, the source neither compares nor reads anything; started again, it compares from the
// present, so what changed meanwhile is not reported.
void TestComChange::pollingStopped()
{
    auto present = std::make_shared<QStringList>(QStringList {QStringLiteral("ttyS0")});
    auto reads = std::make_shared<int>(0);
    PollingPortSource source(
        [present, reads] {
            ++*reads;
            return *present;
        },
        20);
    QSignalSpy compared(&source, &PollingPortSource::compared);
    QSignalSpy changed(&source, &PortSource::portChanged);
    QVERIFY(!source.isRunning());
    QVERIFY(!compared.wait(200));
    QCOMPARE(*reads, 0);

    source.start();
    QVERIFY(compared.wait(5000));
    source.stop();
    const int readsWhenStopped = *reads;
    *present = QStringList {QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")};
    compared.clear();
    QVERIFY(!compared.wait(200));
    QCOMPARE(*reads, readsWhenStopped);
    QCOMPARE(changed.count(), 0);

    source.start();
    QVERIFY(compared.wait(5000));
    QCOMPARE(changed.count(), 0);
    *present = QStringList {QStringLiteral("ttyUSB0")};
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("ttyS0"));
    QCOMPARE(changed.at(0).at(1).toBool(), false);
}

void TestComChange::folderNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(PollingPortSource::folderNames(dir.path()), QStringList());
    for (const char *name : {"ttyUSB0", "tty0", "ttyACM1"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pts")));
    QCOMPARE(PollingPortSource::folderNames(dir.path()),
        (QStringList {QStringLiteral("pts"), QStringLiteral("tty0"), QStringLiteral("ttyACM1"),
            QStringLiteral("ttyUSB0")}));
    QCOMPARE(PollingPortSource::folderNames(dir.filePath(QStringLiteral("none"))), QStringList());
#ifdef Q_OS_LINUX
    // This machine's own listing is read, and it names the console.
    QVERIFY(PollingPortSource::deviceNames().contains(QStringLiteral("tty")));
#endif
}

// The source runs while some object needs the reports, and stops with the last one.
void TestComChange::watchingFollowsClients()
{
    auto *source = new WatchingSource;
    ComChange *watcher = ComChange::getInstance();
    watcher->setPortSource(source);
    QVERIFY(!watcher->isWatching());
    QVERIFY(!source->isRunning());

    QObject first;
    auto second = std::make_unique<QObject>();
    watcher->watch(&first);
    QVERIFY(source->isRunning());
    watcher->watch(second.get());
    watcher->watch(&first);
    QCOMPARE(source->starts, 1);
    watcher->unwatch(&first);
    QVERIFY(source->isRunning());
    // A client that goes away no longer counts.
    second.reset();
    QVERIFY(!source->isRunning());
    QVERIFY(!watcher->isWatching());
    watcher->unwatch(&first);
    QVERIFY(!source->isRunning());

    // A source put in while watching runs at once.
    watcher->watch(&first);
    auto *next = new WatchingSource;
    watcher->setPortSource(next);
    QVERIFY(next->isRunning());
    watcher->unwatch(&first);
    QVERIFY(!next->isRunning());

    // The test window watches for as long as it is open.
    {
        PortTest window(nullptr);
        QVERIFY(next->isRunning());
    }
    QVERIFY(!next->isRunning());
}

// The station's coordinator watches the ports only while its reader is away: not at all while it
// reads, from the failed open on, and from the unplug on; a port arrival then brings it back.
void TestComChange::watchingFollowsReader()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DataBase_ComName = dir.filePath(QStringLiteral("reader"));
    DataBase_ComBund = QStringLiteral("57600");
    auto *source = new WatchingSource;
    ComChange::getInstance()->setPortSource(source);

    const std::unique_ptr<station::StationCore> core = vidstation::buildStationCore(nullptr);
    Bridge bridge(core.get());
    QSignalSpy status(&bridge, &Bridge::SendReadEPCControlStyatusToWindow);
    QVERIFY(!source->isRunning());
    emit bridge.SendToReadEPCControl_Connect();
    QVERIFY(status.wait(5000));
    QCOMPARE(status.takeFirst().first().toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(source->isRunning(), 5000);

    // The reader comes: the arrival is reported, the reader opens at once, the watching ends.
    auto pty = std::make_unique<PtyPair>();
    QVERIFY2(pty->isOpen(), qPrintable(pty->errorString()));
    QVERIFY(QFile::link(pty->slavePath(), DataBase_ComName));
    QVERIFY(source->report(QStringLiteral("ttyUSB0"), true));
    // The regular attempt would come 2000 ms after the failure.
    QVERIFY(status.wait(1500));
    QCOMPARE(status.takeFirst().first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!source->isRunning(), 5000);
    QVERIFY(!ComChange::getInstance()->isWatching());

    // Unplugged: watching again.
    const int starts = source->starts;
    pty->closeMaster();
    QVERIFY(status.wait(5000));
    QCOMPARE(status.takeFirst().first().toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(source->isRunning(), 5000);
    QCOMPARE(source->starts, starts + 1);
}

QTEST_MAIN(TestComChange)
#include "tst_comchange.moc"
