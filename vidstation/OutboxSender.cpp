#include "OutboxSender.h"

#include "AppLog.h"
#include "DatabaseCheck.h"
#include "PacketBinding.h"
#include "SqliteAssistant.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace {
QString now()
{
    return AppLog::stamp();
}

// Counting the outbox walks its index; during a drain it is read a few times a second, not per row.
constexpr int StatsDelayMs = 250;
}

OutboxSender::OutboxSender(TCPSocketHelper *link, SqliteAssistant *database, const LinkTimings &timings,
                           QObject *parent)
    : QObject(parent)
    , m_Link(link)
    , m_Database(database)
    , m_Timings(timings)
    , m_WriteRetryMs(timings.writeRetryMs)
    , m_ReplyTimer(new QTimer(this))
    , m_IdleTimer(new QTimer(this))
    , m_StatsTimer(new QTimer(this))
    , m_WriteRetryTimer(new QTimer(this))
{
    m_ReplyTimer->setSingleShot(true);
    m_ReplyTimer->setInterval(m_Timings.replyTimeoutMs);
    m_IdleTimer->setSingleShot(true);
    m_IdleTimer->setInterval(m_Timings.idleCheckMs);
    m_StatsTimer->setSingleShot(true);
    m_StatsTimer->setInterval(StatsDelayMs);
    m_WriteRetryTimer->setSingleShot(true);
    connect(m_ReplyTimer, &QTimer::timeout, this, &OutboxSender::onReplyTimeout);
    connect(m_IdleTimer, &QTimer::timeout, this, &OutboxSender::sendNext);
    connect(m_StatsTimer, &QTimer::timeout, this, &OutboxSender::refreshStats);
    connect(m_WriteRetryTimer, &QTimer::timeout, this, &OutboxSender::onWriteRetry);
    // Queued: the next row is written once the link's handling of a read has returned, never inside
    // its loop over the replies of that read, where the next reply would be taken for the new frame.
    connect(m_Link, &TCPSocketHelper::phaseChanged, this, &OutboxSender::onPhaseChanged, Qt::QueuedConnection);
    connect(m_Link, &TCPSocketHelper::registrationWritten, this, &OutboxSender::onRegistrationWritten,
            Qt::QueuedConnection);
    connect(m_Link, &TCPSocketHelper::heartbeatAnswered, this, &OutboxSender::onHeartbeatAnswered,
            Qt::QueuedConnection);
    connect(m_Link, &TCPSocketHelper::ReturnBindingStatus, this, &OutboxSender::onReply, Qt::QueuedConnection);
    connect(m_Link, &TCPSocketHelper::bindingReplyFault, this, &OutboxSender::onReplyFault, Qt::QueuedConnection);
    refreshStats();
}

OutboxSender::~OutboxSender() = default;

void OutboxSender::setReplyTimeout(int ms)
{
    m_ReplyTimer->setInterval(ms);
}

void OutboxSender::wake()
{
    statsDirty();
    sendNext();
}

void OutboxSender::onPhaseChanged(TCPSocketHelper::Phase phase)
{
    statsDirty();
    if (phase == TCPSocketHelper::Phase::Connected)
        return;
    // A new connection registers before anything else goes.
    m_Registered = false;
    m_Ready = false;
    m_IdleTimer->stop();
    if (m_Row.seq != 0)
        failed(QStringLiteral("connection lost before the reply"));
}

void OutboxSender::onRegistrationWritten()
{
    m_Registered = true;
}

void OutboxSender::onHeartbeatAnswered()
{
    // Replies a server held back from a lost connection come right after the registration, before
    // this answer: with no binding in flight they are refused as faults instead of taken for a row.
    if (!m_Registered || m_Ready)
        return;
    m_Ready = true;
    sendNext();
}

void OutboxSender::sendNext()
{
    m_IdleTimer->stop();
    if (!m_Ready || m_Row.seq != 0 || m_Unrecorded.seq != 0 || !m_Database)
        return;
    // Lost meanwhile; the phase change that says so is on its way.
    if (!m_Link->isConnected())
        return;
    BindingOutboxRow row;
    if (m_Database->outbox().Select_BindingOutboxFirst(row) != 0) {
        if (!m_ReadErrorLogged)
            qDebug().noquote() << now() << "outbox: the next binding cannot be read, trying again later";
        m_ReadErrorLogged = true;
        m_IdleTimer->start();
        return;
    }
    m_ReadErrorLogged = false;
    if (row.seq == 0) {
        m_IdleTimer->start();
        return;
    }
    PacketBinding packet;
    packet.plateNum = row.plate.toUtf8();
    packet.vehicleId = row.epc.toUtf8();
    m_Row = row;
    if (!m_Link->writeBinding(packet)) {
        failed(QStringLiteral("binding frame not written"));
        m_Link->dropConnection(QStringLiteral("binding frame not written"));
        return;
    }
    m_ReplyTimer->start();
}

void OutboxSender::onReply(bool accepted)
{
    if (m_Row.seq == 0) {
        qDebug().noquote() << now() << "outbox: binding reply while none is in flight, ignored";
        return;
    }
    m_ReplyTimer->stop();
    m_Unrecorded = m_Row;
    m_UnrecordedAccepted = accepted;
    m_Row = BindingOutboxRow();
    if (!accepted) {
        qDebug().noquote() << now() << "outbox: the server refused binding" << m_Unrecorded.seq << m_Unrecorded.plate
                           << m_Unrecorded.epc;
        emit SendRefusedToWindow(m_Unrecorded.plate, m_Unrecorded.epc);
    }
    statsDirty();
    if (!recordOutcome()) {
        // Sending the row again would only flood the server; the outcome is written once the
        // database takes it, and the drain goes on from there.
        const QString cause = DatabaseCheck::causeOf(m_Database->lastError());
        qDebug().noquote() << now() << "outbox: the outcome of binding" << m_Unrecorded.seq
                           << "cannot be written:" << cause << "- trying again in" << m_WriteRetryMs << "ms";
        setWriteFault(cause);
        m_WriteRetryTimer->start(m_WriteRetryMs);
        return;
    }
    sendNext();
}

bool OutboxSender::recordOutcome()
{
    const qint64 seq = m_Unrecorded.seq;
    const long result = m_UnrecordedAccepted
                            ? m_Database->outbox().Delete_BindingOutbox({seq})
                            : m_Database->outbox().Update_BindingOutboxRefused(seq, QStringLiteral("服务器拒绝"));
    if (result != 0) {
        ++m_FailedWrites;
        return false;
    }
    m_FailedWrites = 0;
    m_Unrecorded = BindingOutboxRow();
    m_WriteRetryMs = m_Timings.writeRetryMs;
    return true;
}

void OutboxSender::onWriteRetry()
{
    if (m_Unrecorded.seq == 0)
        return;
    const qint64 seq = m_Unrecorded.seq;
    if (!recordOutcome()) {
        m_WriteRetryMs = qMin(m_WriteRetryMs * 2, m_Timings.writeRetryMaxMs);
        setWriteFault(DatabaseCheck::causeOf(m_Database->lastError()));
        m_WriteRetryTimer->start(m_WriteRetryMs);
        return;
    }
    qDebug().noquote() << now() << "outbox: the outcome of binding" << seq << "is written now";
    setWriteFault(QString());
    statsDirty();
    sendNext();
}

void OutboxSender::setWriteFault(const QString &cause)
{
    if (cause == m_WriteFault)
        return;
    m_WriteFault = cause;
    emit writeFaultChanged(cause);
}

void OutboxSender::onReplyFault(const QString &reason)
{
    // The link drops the connection; the row goes again after the next registration.
    if (m_Row.seq != 0)
        failed(reason);
}

void OutboxSender::onReplyTimeout()
{
    if (m_Row.seq == 0)
        return;
    const QString reason = QStringLiteral("no reply to binding %1 within %2 ms").arg(m_Row.seq).arg(m_ReplyTimer->interval());
    failed(reason);
    // A late reply must never be taken for the next row's.
    m_Link->dropConnection(reason);
}

void OutboxSender::failed(const QString &reason)
{
    m_ReplyTimer->stop();
    const qint64 seq = m_Row.seq;
    m_Row = BindingOutboxRow();
    if (seq == 0)
        return;
    qDebug().noquote() << now() << "outbox: binding" << seq << "goes again after the next registration:" << reason;
    if (m_Database->outbox().Update_BindingOutboxAttempt(seq, reason) != 0)
        qDebug().noquote() << now() << "outbox: the attempt on binding" << seq << "could not be counted:"
                           << DatabaseCheck::causeOf(m_Database->lastError());
    statsDirty();
}

void OutboxSender::statsDirty()
{
    if (!m_StatsTimer->isActive())
        m_StatsTimer->start();
}

BindingOutboxStats OutboxSender::refreshStats()
{
    m_StatsTimer->stop();
    BindingOutboxStats stats;
    bool troubled = false;
    if (m_Database && m_Database->outbox().Select_BindingOutboxStats(stats) == 0) {
        BindingOutboxRow head;
        if (stats.pending > 0 && m_Database->outbox().Select_BindingOutboxFirst(head) == 0)
            troubled = head.attempts >= TroubledAttempts && m_Link->lossCount() == 0 && m_Link->isConnected();
        m_Stats = stats;
    }
    m_HeadTroubled = troubled;
    emit statsChanged();
    return m_Stats;
}
