// The outbox drain in the station's own window, against `stationsim server` in a process of its own:
// 10,000 bindings left in the outbox at start (filled with SQL) go to the server, in order.
//
//   build/bin/bench_outbox [ROWS]
//
// Printed, each with its baseline from the same run:
//  - drain time, against the same number of bindings written by the bare link in lock-step (one in
//    flight, no database);
//  - the window's longest stall (lateness of a 5 ms timer on the GUI thread) during the drain, against
//    the same window connected and idle;
//  - resident memory at the end of the drain against a tenth into it (flat: about 1);
//  - the bind: click on the window's bind button to its binding frame at the server, against a bare
//    button whose click writes the frame with a link of its own, and the window's longest stall
//    during the binds.
// Run it under bench/slowsync (LD_PRELOAD=build/lib/libslowsync.so) for a slow disk.
#include "DatabaseSchema.h"
#include "Bridge.h"
#include "MainWindow.h"
#include "StationSetup.h"
#include "OutboxSender.h"
#include "PacketBinding.h"
#include "PingProbe.h"
#include "SignKey.h"
#include "SqliteAssistant.h"
#include "TCPSocketHelper.h"
#include "globalsettings.h"
#include "stallmeter.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using station::OutboxSender;

namespace {
const QByteArray kKey = "604817";

class AnsweringProbe : public PingProbe
{
protected:
    void launch(const QStringList &) override { conclude(true, QByteArray()); }
};

// Runs the event loop as the program does (QTest::qWaitFor sleeps 10 ms between its looks) until
// `done` holds, looking every 20 ms.
template<typename F> bool waitUntil(F done, int timeoutMs)
{
    QEventLoop loop;
    QTimer look;
    QElapsedTimer clock;
    clock.start();
    bool ok = done();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        ok = done();
        if (ok || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    if (!ok) {
        look.start(20);
        loop.exec();
    }
    return ok;
}

class ServerProcess;
void waitForServer(const ServerProcess &server, int bindings);

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// `stationsim server` on a free port; counts the binding frames it prints and checks their order.
class ServerProcess
{
public:
    bool start(const QString &program)
    {
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Process.start(program,
            {QStringLiteral("server"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                QStringLiteral("--sign-key"), QString::fromLatin1(kKey)});
        if (!m_Process.waitForStarted(10000))
            return false;
        QObject::connect(&m_Process, &QProcess::readyReadStandardOutput, &m_Process, [this] { read(); });
        return waitUntil([this] { return m_Port != 0; }, 10000);
    }
    ~ServerProcess()
    {
        m_Process.disconnect();
        m_Process.kill();
        m_Process.waitForFinished(5000);
    }
    quint16 port() const { return m_Port; }
    int bindings() const { return m_Bindings; }
    bool inOrder() const { return m_InOrder; }
    void resetCount(int firstExpected)
    {
        m_Bindings = 0;
        m_Next = firstExpected;
    }

private:
    void read()
    {
        m_Buffer += m_Process.readAllStandardOutput();
        int end;
        while ((end = m_Buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_Buffer.left(end);
            m_Buffer.remove(0, end + 1);
            if (line.startsWith("listening ")) {
                m_Port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
            } else if (line.startsWith("frame binding ")) {
                ++m_Bindings;
                // {"plateNum":"P12","vehicleId":"12"}: a row may go twice, never out of order.
                const int n = line.split('"').value(7).toInt();
                if (m_Next > 0) {
                    if (n != m_Next && n != m_Next - 1)
                        m_InOrder = false;
                    m_Next = n + 1;
                }
            }
        }
    }

    QProcess m_Process;
    QByteArray m_Buffer;
    quint16 m_Port = 0;
    int m_Bindings = 0;
    int m_Next = 0;
    bool m_InOrder = true;
};
} // namespace

namespace {
// The time between two clicks: 400 ms of the event loop, and then until `ready` holds.
template<typename F> void pause(F ready)
{
    QElapsedTimer clock;
    clock.start();
    waitUntil([&] { return clock.elapsed() >= 400 && ready(); }, 60000);
}

// Runs the event loop without a pause between its looks until the server printed `bindings` frames.
void waitForServer(const ServerProcess &server, int bindings)
{
    QElapsedTimer clock;
    clock.start();
    while (server.bindings() < bindings && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}
} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(image);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    SignKey::set(kKey);

    ServerProcess server;
    if (!server.start(QCoreApplication::applicationDirPath() + QStringLiteral("/stationsim"))) {
        std::fprintf(stderr, "stationsim server did not start\n");
        return 1;
    }

    // Baseline of the wire: the bare link, one binding in flight, no database.
    double wireMs = 0;
    {
        TCPSocketHelper link;
        QElapsedTimer clock;
        int replies = 0;
        QObject::connect(&link, &TCPSocketHelper::ReturnBindingStatus, &link, [&](bool) {
            ++replies;
            if (replies < rows) {
                PacketBinding packet;
                packet.plateNum = "P" + QByteArray::number(replies + 1);
                packet.vehicleId = QByteArray::number(replies + 1);
                link.writeBinding(packet);
            }
        });
        QObject::connect(&link, &TCPSocketHelper::registrationWritten, &link, [&] {
            clock.start();
            PacketBinding packet;
            packet.plateNum = "P1";
            packet.vehicleId = "1";
            link.writeBinding(packet);
        });
        server.resetCount(1);
        link.openTCPSocket(QStringLiteral("127.0.0.1"), server.port());
        if (!waitUntil([&] { return replies == rows; }, 600000)) {
            std::fprintf(stderr, "the bare link did not finish\n");
            return 1;
        }
        wireMs = double(clock.elapsed());
        std::fprintf(stderr, "bare link: %d bindings in %.0f ms\n", rows, wireMs);
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("KV_DATA"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(file);
        QSqlQuery q(db);
        const bool ok = db.open() && DatabaseSchema::apply(db)
            && q.prepare(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO BindingOutbox (CarPlnum, Epc, CreatedAt, State) "
                               "SELECT 'P' || i, CAST(i AS TEXT), '2026-01-01 00:00:00', 'pending' FROM n"));
        q.addBindValue(rows);
        if (!ok || !q.exec()) {
            std::fprintf(stderr, "cannot fill the outbox\n");
            return 1;
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    m_SqliteAssistant = new SqliteAssistant(nullptr);
    m_SqliteAssistant->setDatabaseName(file);
    if (m_SqliteAssistant->connectSql() != 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        return 1;
    }
    m_SqliteAssistant->Insert_SystemConfigInfo(ServerIP, QStringLiteral("127.0.0.1"));
    m_SqliteAssistant->Insert_SystemConfigInfo(ServerProt, QString::number(server.port()));
    DataBase_ComName = QStringLiteral("/dev/no-such-reader");

    // The idle baseline is the same window afterwards, connected, with the outbox empty.
    StallMeter stall;
    AnsweringProbe probe;
    server.resetCount(1);
    MainWindow window(vidstation::buildStationCore(m_SqliteAssistant), nullptr, &probe);
    window.show();
    QElapsedTimer clock;
    clock.start();
    stall.start();
    // Memory is compared from a tenth of the drain on, with the window and the connection set up.
    waitUntil([&] { return server.bindings() >= rows / 10; }, 600000);
    const long rssBefore = residentKb();
    const bool drained = waitUntil(
        [&] {
            BindingOutboxStats stats;
            return server.bindings() >= rows && m_SqliteAssistant->Select_BindingOutboxStats(stats) == 0
                && stats.pending == 0;
        },
        600000);
    const qint64 drainMs = clock.elapsed();
    const qint64 drainStall = stall.stop();
    const long rssAfter = residentKb();

    stall.start();
    waitUntil([] { return false; }, 5000);
    const qint64 idleStall = stall.stop();

    // The bind, click to frame: first a bare button and its own link, then the window's.
    const int binds = 20;
    double bareClickMs = 0;
    {
        TCPSocketHelper link;
        bool registered = false;
        QObject::connect(&link, &TCPSocketHelper::registrationWritten, &link, [&] { registered = true; });
        link.openTCPSocket(QStringLiteral("127.0.0.1"), server.port());
        waitUntil([&] { return registered; }, 10000);
        QPushButton bare;
        int n = 0;
        QObject::connect(&bare, &QPushButton::clicked, &link, [&] {
            PacketBinding packet;
            packet.plateNum = "B" + QByteArray::number(n);
            packet.vehicleId = QByteArray::number(n);
            link.writeBinding(packet);
        });
        server.resetCount(0);
        for (n = 1; n <= binds; ++n) {
            QElapsedTimer click;
            click.start();
            bare.click();
            waitForServer(server, n);
            bareClickMs += double(click.nsecsElapsed()) / 1e6;
            pause([] { return true; });
        }
        bareClickMs /= binds;
    }
    // The same bare button committing the bind on a file of its own first (the old way, the GUI thread
    // waiting for the disk): the commit that must come before the frame, measured alike.
    double committedClickMs = 0;
    {
        const QString other = dir.filePath(QStringLiteral("KV_BARE"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
            db.setDatabaseName(other);
            if (!db.open() || !DatabaseSchema::apply(db)) {
                std::fprintf(stderr, "cannot prepare %s\n", qPrintable(other));
                return 1;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
        SqliteAssistant bareDb;
        bareDb.setDatabaseName(other);
        bareDb.setConnectionName(QStringLiteral("bare_db"));
        if (bareDb.connectSql() != 0 || bareDb.useWriteAheadLog() != 0) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(other));
            return 1;
        }
        TCPSocketHelper link;
        bool registered = false;
        QObject::connect(&link, &TCPSocketHelper::registrationWritten, &link, [&] { registered = true; });
        link.openTCPSocket(QStringLiteral("127.0.0.1"), server.port());
        waitUntil([&] { return registered; }, 10000);
        QPushButton bare;
        int n = 0;
        QObject::connect(&bare, &QPushButton::clicked, &link, [&] {
            bareDb.Insert_CarIDConfigInfoAndBindingOutbox(
                QStringLiteral("京C%1").arg(10000 + n), QString::number(n));
            PacketBinding packet;
            packet.plateNum = "C" + QByteArray::number(n);
            packet.vehicleId = QByteArray::number(n);
            link.writeBinding(packet);
        });
        server.resetCount(0);
        for (n = 1; n <= binds; ++n) {
            QElapsedTimer click;
            click.start();
            bare.click();
            waitForServer(server, n);
            committedClickMs += double(click.nsecsElapsed()) / 1e6;
            pause([] { return true; });
        }
        committedClickMs /= binds;
    }
    double bindClickMs = 0;
    double bindSavedMs = 0;
    auto *card = window.findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"));
    auto *plate = window.findChild<QLineEdit *>(QStringLiteral("lineEdit_CarPlnum"));
    auto *bind = window.findChild<QPushButton *>(QStringLiteral("pbn_Bind"));
    OutboxSender *sender = window.core()->outboxSender();
    server.resetCount(0);
    stall.start();
    for (int n = 1; n <= binds; ++n) {
        card->setText(QString::number(900000 + n));
        plate->setText(QStringLiteral("京B%1").arg(10000 + n));
        QElapsedTimer click;
        click.start();
        bind->click();
        while (!card->text().isEmpty() && click.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        bindSavedMs += double(click.nsecsElapsed()) / 1e6;
        waitForServer(server, n);
        bindClickMs += double(click.nsecsElapsed()) / 1e6;
        // The next click as an operator's: once the button takes it again and the sender has written
        // the last outcome and read the counts (binds come seconds apart, not on top of that work).
        pause([&] { return bind->isEnabled() && sender->unrecorded() == 0; });
    }
    bindClickMs /= binds;
    bindSavedMs /= binds;
    const qint64 bindStall = stall.stop();

    std::printf("rows %d, all arrived in order: %s\n", rows, drained && server.inOrder() ? "yes" : "NO");
    std::printf("drain %lld ms; bare link %.0f ms; ratio %.2f\n", drainMs, wireMs,
        double(drainMs) / qMax(1.0, wireMs));
    std::printf("longest stall %lld ms during the drain, %lld ms idle; ratio %.2f\n", drainStall, idleStall,
        double(drainStall) / double(qMax<qint64>(1, idleStall)));
    std::printf("resident %ld kB after a tenth of the drain, %ld kB at its end; ratio %.2f\n", rssBefore,
        rssAfter, double(rssAfter) / double(qMax(1L, rssBefore)));
    std::printf("bind click to frame %.2f ms; bare button %.2f ms; ratio %.2f\n", bindClickMs, bareClickMs,
        bindClickMs / qMax(0.001, bareClickMs));
    std::printf("bind click to the fields cleared (the commit answered) %.2f ms\n", bindSavedMs);
    std::printf("bind click to frame %.2f ms; bare button committing the bind on the GUI thread first %.2f "
                "ms; ratio %.2f\n",
        bindClickMs, committedClickMs, bindClickMs / qMax(0.001, committedClickMs));
    std::printf("longest stall %lld ms during %d binds, %lld ms idle\n", bindStall, binds, idleStall);
    return drained && server.inOrder() ? 0 : 1;
}
