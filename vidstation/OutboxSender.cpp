#include "OutboxSender.h"

#include "AppLog.h"
#include "DatabaseWorker.h"
#include "PacketBinding.h"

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
} // namespace

OutboxSender::OutboxSender(
    TCPSocketHelper *link, DatabaseWorker *database, const LinkTimings &timings, QObject *parent)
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
    m_GroupTimer = new QTimer(this);
    m_GroupTimer->setSingleShot(true);
    m_GroupTimer->setInterval(GroupAgeMs);
    connect(m_ReplyTimer, &QTimer::timeout, this, &OutboxSender::onReplyTimeout);
    connect(m_IdleTimer, &QTimer::timeout, this, &OutboxSender::sendNext);
    connect(m_StatsTimer, &QTimer::timeout, this, &OutboxSender::refreshStats);
    connect(m_WriteRetryTimer, &QTimer::timeout, this, &OutboxSender::onWriteRetry);
    connect(m_GroupTimer, &QTimer::timeout, this, &OutboxSender::flushGroup);
    // Queued: the next row is written once the link's handling of a read has returned, never inside
    // its loop over the replies of that read, where the next reply would be taken for the new frame.
    connect(
        m_Link, &TCPSocketHelper::phaseChanged, this, &OutboxSender::onPhaseChanged, Qt::QueuedConnection);
    connect(m_Link, &TCPSocketHelper::registrationWritten, this, &OutboxSender::onRegistrationWritten,
        Qt::QueuedConnection);
    connect(m_Link, &TCPSocketHelper::heartbeatAnswered, this, &OutboxSender::onHeartbeatAnswered,
        Qt::QueuedConnection);
    connect(
        m_Link, &TCPSocketHelper::ReturnBindingStatus, this, &OutboxSender::onReply, Qt::QueuedConnection);
    connect(
        m_Link, &TCPSocketHelper::bindingReplyFault, this, &OutboxSender::onReplyFault, Qt::QueuedConnection);
    connect(m_Link, &TCPSocketHelper::replyRejected, this, &OutboxSender::onReplyFault, Qt::QueuedConnection);
    if (m_Database) {
        connect(m_Database, &DatabaseWorker::SendPendingRows, this, &OutboxSender::onPendingRows);
        connect(m_Database, &DatabaseWorker::SendOutboxChanged, this, &OutboxSender::onOutboxChanged);
        connect(m_Database, &DatabaseWorker::SendOutboxStats, this, &OutboxSender::onStats);
    }
    refreshStats();
}

OutboxSender::~OutboxSender()
{
    // What the server took is handed to the worker, which writes it before it stops: a clean end sends
    // nothing twice. The answers are not waited for.
    if (!m_Database)
        return;
    const QList<qint64> taken = m_Recording + m_Taken;
    if (!taken.isEmpty())
        m_Database->markTaken(taken);
    if (m_Refused.seq != 0)
        m_Database->markRefused(m_Refused.seq, QStringLiteral("服务器拒绝"));
}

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
    if (!m_Ready || m_Row.seq != 0 || writing() || m_FetchId != 0 || !m_Database)
        return;
    // Lost meanwhile; the phase change that says so is on its way.
    if (!m_Link->isConnected())
        return;
    if (!m_Queue.isEmpty()) {
        sendRow(m_Queue.takeFirst());
        return;
    }
    // Past the rows taken but not yet removed; from the start once every outcome is written, so that
    // a row put back to pending is found again.
    m_FetchId = m_Database->nextPending(m_Taken.isEmpty() ? 0 : m_LastTaken, GroupRows);
}

void OutboxSender::onPendingRows(quint64 id, long status, const QVector<BindingOutboxRow> &rows)
{
    if (id != 0 && id == m_HeadId) {
        onHead(status, rows);
        return;
    }
    if (id == 0 || id != m_FetchId)
        return;
    m_FetchId = 0;
    if (status != 0) {
        if (!m_ReadErrorLogged)
            qDebug().noquote() << now() << "outbox: the next binding cannot be read, trying again later";
        m_ReadErrorLogged = true;
        m_IdleTimer->start();
        return;
    }
    m_ReadErrorLogged = false;
    if (rows.isEmpty()) {
        // The drain has caught up: what was taken need not wait for the group to fill.
        flushGroup();
        m_IdleTimer->start();
        return;
    }
    m_Queue = rows.toList();
    sendNext();
}

void OutboxSender::sendRow(const BindingOutboxRow &row)
{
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
    const BindingOutboxRow row = m_Row;
    m_Row = BindingOutboxRow();
    m_LastTaken = row.seq;
    statsDirty();
    if (accepted) {
        if (m_Taken.isEmpty())
            m_GroupTimer->start();
        m_Taken << row.seq;
        if (m_Taken.size() >= GroupRows)
            flushGroup();
        else
            sendNext();
        return;
    }
    qDebug().noquote() << now() << "outbox: the server refused binding" << row.seq << row.plate << row.epc;
    emit SendRefusedToWindow(row.plate, row.epc);
    // The group before it is written first, then the refusal; nothing goes meanwhile.
    m_Refused = row;
    flushGroup();
}

void OutboxSender::flushGroup()
{
    m_GroupTimer->stop();
    // A group being written stays as it went; what was taken meanwhile follows once it is written.
    if (m_WriteId != 0)
        return;
    if (!m_Taken.isEmpty()) {
        m_Recording += m_Taken;
        m_Taken.clear();
    }
    if (!m_WriteRetryTimer->isActive())
        writeOutcomes();
}

void OutboxSender::writeOutcomes()
{
    if (!m_Database)
        return;
    if (!m_Recording.isEmpty())
        m_WriteId = m_Database->markTaken(m_Recording);
    else if (m_Refused.seq != 0)
        m_WriteId = m_Database->markRefused(m_Refused.seq, QStringLiteral("服务器拒绝"));
    else
        return;
    m_Marks.insert(m_WriteId, [this](long status, const QString &cause) { onWritten(status, cause); });
}

void OutboxSender::onOutboxChanged(quint64 id, long status, int, const QString &cause)
{
    const auto mark = m_Marks.find(id);
    if (mark == m_Marks.end())
        return;
    const auto handle = mark.value();
    m_Marks.erase(mark);
    handle(status, cause);
}

void OutboxSender::onWritten(long status, const QString &cause)
{
    m_WriteId = 0;
    const qint64 first = !m_Recording.isEmpty() ? m_Recording.first() : m_Refused.seq;
    if (status != 0) {
        // Sending the rows again would only flood the server; the outcome is written once the
        // database takes it, and the drain goes on from there.
        if (m_FailedWrites > 0)
            m_WriteRetryMs = qMin(m_WriteRetryMs * 2, m_Timings.writeRetryMaxMs);
        else
            qDebug().noquote() << now() << "outbox: the outcome of binding" << first
                               << "cannot be written:" << cause << "- trying again in" << m_WriteRetryMs
                               << "ms";
        ++m_FailedWrites;
        setWriteFault(cause);
        m_WriteRetryTimer->start(m_WriteRetryMs);
        return;
    }
    if (!m_Recording.isEmpty())
        m_Recording.clear();
    else
        m_Refused = BindingOutboxRow();
    if (m_FailedWrites > 0) {
        qDebug().noquote() << now() << "outbox: the outcome of binding" << first << "is written now";
        m_FailedWrites = 0;
        m_WriteRetryMs = m_Timings.writeRetryMs;
        setWriteFault(QString());
    }
    statsDirty();
    // A row taken while the group was written, whose group is due (or a refusal waits behind it).
    if (!m_Taken.isEmpty()
        && (!m_GroupTimer->isActive() || m_Refused.seq != 0 || m_Taken.size() >= GroupRows)) {
        m_GroupTimer->stop();
        m_Recording += m_Taken;
        m_Taken.clear();
    }
    if (writing()) {
        writeOutcomes();
        return;
    }
    sendNext();
}

void OutboxSender::onWriteRetry()
{
    if (writing() && m_WriteId == 0)
        writeOutcomes();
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
    const QString reason =
        QStringLiteral("no reply to binding %1 within %2 ms").arg(m_Row.seq).arg(m_ReplyTimer->interval());
    failed(reason);
    // A late reply must never be taken for the next row's.
    m_Link->dropConnection(reason);
}

void OutboxSender::failed(const QString &reason)
{
    m_ReplyTimer->stop();
    const qint64 seq = m_Row.seq;
    m_Row = BindingOutboxRow();
    // The rows read after it go again after it.
    m_Queue.clear();
    if (seq == 0)
        return;
    qDebug().noquote() << now() << "outbox: binding" << seq
                       << "goes again after the next registration:" << reason;
    if (m_Database) {
        const quint64 id = m_Database->markAttempt(seq, reason);
        m_Marks.insert(id, [seq](long status, const QString &cause) {
            if (status != 0)
                qDebug().noquote() << now() << "outbox: the attempt on binding" << seq
                                   << "could not be counted:" << cause;
        });
    }
    statsDirty();
}

void OutboxSender::statsDirty()
{
    if (!m_StatsTimer->isActive())
        m_StatsTimer->start();
}

void OutboxSender::refreshStats()
{
    m_StatsTimer->stop();
    if (!m_Database) {
        emit statsChanged();
        return;
    }
    // One reading at a time; a change meanwhile reads again once it is in.
    if (m_StatsId != 0 || m_HeadId != 0) {
        m_StatsAgain = true;
        return;
    }
    m_StatsId = m_Database->outboxStats();
    m_HeadId = m_Database->nextPending(0, 1);
}

void OutboxSender::onStats(quint64 id, long status, const BindingOutboxStats &stats)
{
    if (id != m_StatsId)
        return;
    m_StatsId = 0;
    m_NextStatsRead = status == 0;
    if (m_NextStatsRead)
        m_NextStats = stats;
}

void OutboxSender::onHead(long status, const QVector<BindingOutboxRow> &rows)
{
    m_HeadId = 0;
    m_HeadTroubled = false;
    if (m_NextStatsRead && status == 0) {
        const bool troubled = m_NextStats.pending > 0 && !rows.isEmpty()
            && rows.first().attempts >= TroubledAttempts && m_Link->lossCount() == 0 && m_Link->isConnected();
        m_Stats = m_NextStats;
        m_HeadTroubled = troubled;
    }
    emit statsChanged();
    if (m_StatsAgain) {
        m_StatsAgain = false;
        refreshStats();
    }
}
