#include "Bridge.h"

#include "ComChange.h"
#include "DatabaseLogGuard.h"
#include "DatabaseWorker.h"
#include "FileWatch.h"
#include "OutboxSender.h"
#include "ReadEPCControl.h"
#include "ReaderThread.h"
#include "SqliteAssistant.h"
#include "TCPSocketHelper.h"
#include "globalsettings.h"

#include <QDebug>
#include <QEventLoop>

namespace vidstation {

Bridge::Bridge(QObject *parent)
    : Bridge(nullptr, LinkTimings(), parent)
{ }

Bridge::Bridge(SqliteAssistant *database, const LinkTimings &timings, QObject *parent)
    : QObject(parent)
    , m_ReadEPCControl(nullptr)
    , m_TCPSocketHelper(new TCPSocketHelper(TCPSocketHelper::Role::Station, timings, nullptr))
    , m_ReadEPCControl_thread(new ReaderThread)
    , m_Database(database)
{
    m_ReadEPCControl = m_ReadEPCControl_thread->reader();

    ReadEPCControl *reader = m_ReadEPCControl;
    // The settings are read here, on the GUI thread that writes them, and travel by copy.
    connect(this, &Bridge::SendToReadEPCControl_Connect, this, [reader] {
        const QString name = DataBase_ComName;
        const long baud = DataBase_ComBund.toLong();
        QMetaObject::invokeMethod(
            reader,
            [reader, name, baud] {
                qDebug() << "串口启动";
                reader->setComm(name, baud);
            },
            Qt::QueuedConnection);
    });
    m_TCPSocketHelper->setStationCode(DataBase_StationCode.toLatin1());
    m_TCPSocketHelper->setReplySignatureChecked(DataBase_ReplySignatureChecked);
    connect(reader, &ReadEPCControl::SendRFIDStatus, this, &Bridge::SendReadEPCControlStyatusToWindow);
    connect(reader, &ReadEPCControl::cardRead, this, &Bridge::onCardRead);
    // A serial port that appears may be the reader coming back: it is tried without waiting for
    // the next retry. The ports are watched only while the reader is away: with its reader open, an idle
    // station does no work for them.
    connect(ComChange::getInstance(), &ComChange::comStatus, reader, [reader](const QString &, bool flag) {
        if (flag)
            reader->portArrived();
    });
    connect(reader, &ReadEPCControl::SendRFIDStatus, this, [this](bool open) {
        if (open)
            ComChange::getInstance()->unwatch(this);
        else
            ComChange::getInstance()->watch(this);
    });
    connect(this, &Bridge::SendToTCPSocketHelper_Connect, m_TCPSocketHelper,
        QOverload<QString, long>::of(&TCPSocketHelper::openTCPSocket));
    connect(
        m_TCPSocketHelper, &TCPSocketHelper::ReturnBindingStatus, this, &Bridge::SendBindingStatusToWindow);
    // Bindings left from the last run go as soon as the server is there.
    if (database) {
        // The same file, read-only when the window's connection is, and the same wait for another
        // program's lock.
        m_DatabaseWorker = new DatabaseWorker(database->databaseName(), this);
        m_DatabaseWorker->setReadOnly(database->isReadOnly());
        m_DatabaseWorker->setBusyTimeout(database->busyTimeout());
        m_DatabaseWorker->start();
        m_OutboxSender = new OutboxSender(m_TCPSocketHelper, m_DatabaseWorker, timings, this);
        connect(m_OutboxSender, &OutboxSender::statsChanged, this, &Bridge::SendOutboxStatusToWindow);
        connect(m_OutboxSender, &OutboxSender::SendRefusedToWindow, this, &Bridge::SendRefusedToWindow);
        connect(
            m_OutboxSender, &OutboxSender::writeFaultChanged, this, &Bridge::SendOutboxWriteFaultToWindow);
        if (!database->isReadOnly()) {
            m_DatabaseLogGuard =
                new DatabaseLogGuard(database, m_DatabaseWorker, FileWatch::DefaultIntervalMs, this);
            connect(m_DatabaseLogGuard, &DatabaseLogGuard::recovered, this,
                &Bridge::SendDatabaseLogRecoveredToWindow);
        }
    }
}

Bridge::~Bridge()
{
    delete m_ReadEPCControl_thread;
    // The sender watches the link: it goes first, handing what the server took to the worker, which
    // writes it before it stops.
    delete m_OutboxSender;
    delete m_DatabaseLogGuard;
    delete m_DatabaseWorker;
    delete m_TCPSocketHelper;
}

void Bridge::reopenReader(const QString &comName, long baudRate)
{
    // Queued: the port lives on the reader's thread, and this thread never waits for it.
    ReadEPCControl *reader = m_ReadEPCControl;
    QMetaObject::invokeMethod(
        reader, [reader, comName, baudRate] { reader->reopen(comName, baudRate); }, Qt::QueuedConnection);
}

void Bridge::reconnectServer(const QString &host, long port)
{
    emit SendToTCPSocketHelper_Connect(host, port);
}

BindingOutboxStats Bridge::outboxStats() const
{
    return m_OutboxSender ? m_OutboxSender->stats() : BindingOutboxStats();
}

BindingOutboxStats Bridge::outboxStatsNow()
{
    if (!m_DatabaseWorker)
        return outboxStats();
    // Read by the worker; the caller waits for it as for an answer, the event loop turning.
    BindingOutboxStats stats;
    bool read = false;
    QEventLoop wait;
    m_DatabaseWorker->outboxStats(&wait, [&](long status, const BindingOutboxStats &now) {
        read = status == 0;
        stats = now;
        wait.quit();
    });
    wait.exec();
    if (!read)
        return outboxStats();
    if (m_OutboxSender)
        m_OutboxSender->refreshStats();
    return stats;
}

bool Bridge::outboxTroubled() const
{
    return m_OutboxSender && m_OutboxSender->headTroubled();
}

void Bridge::onCardRead(int card)
{
    const QString data = QString::number(card);
    qDebug().noquote() << QStringLiteral("card number:") << data;
    emit SendToWindow(data);
}

} // namespace vidstation
