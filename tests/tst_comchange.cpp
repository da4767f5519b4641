#include "ComChange.h"
#include "PollingPortSource.h"
#include "PortSource.h"
#include "PortTest.h"
#ifdef COMCHANGE_HAVE_UDEV
#include "UdevPortSource.h"
#endif

#include <QApplication>
#include <QComboBox>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <pty.h>
#include <unistd.h>

#include <memory>

namespace {

// Lists whatever the test puts in; reports changes only when told to.
class FakeSource : public PortSource
{
public:
    QStringList list;

    QStringList ports() const override { return list; }
    void report(const QString &name, bool flag) { Q_EMIT portChanged(name, flag); }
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
    void pollingSource();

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

    QTest::newRow("arrival") << QStringList() << QStringList{"+ttyUSB0"} << QStringList{"ttyUSB0"};
    QTest::newRow("arrival and removal")
        << QStringList() << QStringList{"+ttyUSB0", "-ttyUSB0"} << QStringList();
    QTest::newRow("removal of a listed port") << QStringList{"PTY"} << QStringList{"-PTY"} << QStringList();
    QTest::newRow("same port twice") << QStringList() << QStringList{"+ttyUSB0", "+ttyACM0", "+ttyUSB0"}
                                     << QStringList{"ttyUSB0", "ttyACM0", "ttyUSB0"};
    QTest::newRow("one removal removes only the first")
        << QStringList() << QStringList{"+ttyUSB0", "+ttyACM0", "+ttyUSB0", "-ttyUSB0"}
        << QStringList{"ttyACM0", "ttyUSB0"};
    QTest::newRow("listed port arrives again")
        << QStringList{"PTY"} << QStringList{"+PTY", "-PTY"} << QStringList{"PTY"};
    QTest::newRow("removal of an unknown name")
        << QStringList{"PTY"} << QStringList{"+ttyUSB0", "-ttyS9"} << QStringList{"PTY", "ttyUSB0"};
    QTest::newRow("removal matches case")
        << QStringList() << QStringList{"+ttyUSB0", "-ttyusb0", "-ttyUSB"} << QStringList{"ttyUSB0"};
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
    m_fake->list = QStringList{free.path(), held.path(), QStringLiteral("/dev/no-such-serial-port")};

    auto holder = std::make_unique<QSerialPort>();
    holder->setPortName(held.path());
    QVERIFY2(holder->open(QIODevice::ReadWrite), qPrintable(holder->errorString()));

    QCOMPARE(ComChange::getAvailablePort(), QStringList{free.path()});
    {
        PortTest window(nullptr);
        verifyLists(window, QStringList{free.path()});
    }

    // The probe must not keep the ports it opened.
    QSerialPort other;
    other.setPortName(free.path());
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    other.close();

    holder.reset();
    QCOMPARE(ComChange::getAvailablePort(), (QStringList{free.path(), held.path()}));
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
    QTest::newRow("usb adapter plugged") << QByteArray("add") << QByteArray("tty") << QByteArray("/dev/ttyUSB0")
                                         << usb << QByteArray("ttyUSB0") << 1;
    QTest::newRow("usb adapter unplugged") << QByteArray("remove") << QByteArray("tty")
                                           << QByteArray("/dev/ttyUSB0") << usb << QByteArray("ttyUSB0") << 0;
    QTest::newRow("change of a port") << QByteArray("change") << QByteArray("tty") << QByteArray("/dev/ttyUSB0")
                                      << usb << QByteArray("ttyUSB0") << -1;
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

void TestComChange::pollingSource()
{
    Pty pty;
    QVERIFY(!pty.path().isEmpty());
    auto present = std::make_shared<QStringList>(QStringList{pty.path()});
    auto calls = std::make_shared<int>(0);
    auto *source = new PollingPortSource([present, calls] {
        ++*calls;
        return *present;
    });
    QSignalSpy compared(source, &PollingPortSource::compared);
    ComChange::getInstance()->setPortSource(source);
    PortTest window(nullptr);
    verifyLists(window, QStringList{pty.path()});
    QSignalSpy spy(ComChange::getInstance(), &ComChange::comStatus);

    // Idle: comparisons run, nothing is reported, and the list is read only when comparing.
    const int callsBefore = *calls;
    QTRY_VERIFY_WITH_TIMEOUT(compared.count() >= 2, 15000);
    // Timers fire late under load, never early: more would mean polling far too often.
    QVERIFY(compared.count() <= 3);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(*calls - callsBefore, compared.count());
    verifyLists(window, QStringList{pty.path()});

    *present = QStringList{QStringLiteral("ttyUSB3"), pty.path()};
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("ttyUSB3"));
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    verifyLists(window, QStringList{pty.path(), QStringLiteral("ttyUSB3")});

    *present = QStringList{QStringLiteral("ttyUSB3")};
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QCOMPARE(spy.at(1).at(0).toString(), pty.path());
    QCOMPARE(spy.at(1).at(1).toBool(), false);
    verifyLists(window, QStringList{QStringLiteral("ttyUSB3")});
}

QTEST_MAIN(TestComChange)
#include "tst_comchange.moc"
