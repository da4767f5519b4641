#include "OutboxSender.h"

#include "AppLog.h"
#include "DatabaseWorker.h"
#include "OutboxStatsReader.h"
#include "OutcomeWriter.h"
#include "PacketBinding.h"

#include <QDebug>
#include <QTimer>

namespace station {

namespace {
QString now()
{
    return AppLog::stamp();
}
} // namespace

static_assert(OutboxSender::GroupRows == OutcomeWriter::GroupRows, "one group size");
static_assert(OutboxSender::GroupAgeMs == OutcomeWriter::GroupAgeMs, "one group age");
static_assert(OutboxSender::TroubledAttempts == OutboxStatsReader::TroubledAttempts, "one trouble mark");

OutboxSender::OutboxSender(
    TCPSocketHelper *link, DatabaseWorker *database, const LinkTimings &timings, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_database(database)
    , m_writer(new OutcomeWriter(database, timings, this))
    , m_statsReader(new OutboxStatsReader(database, link, this))
    , m_replyTimer(new QTimer(this))
    , m_idleTimer(new QTimer(this))
{
    m_replyTimer->setSingleShot(true);
    m_replyTimer->setInterval(timings.replyTimeoutMs);
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(timings.idleCheckMs);
    connect(m_replyTimer, &QTimer::timeout, this, &OutboxSender::onReplyTimeout);
    connect(m_idleTimer, &QTimer::timeout, this, &OutboxSender::sendNext);
    connect(m_statsReader, &OutboxStatsReader::changed, this, &OutboxSender::statsChanged);
    connect(m_writer, &OutcomeWriter::written, m_statsReader, &OutboxStatsReader::markDirty);
    connect(m_writer, &OutcomeWriter::drained, this, &OutboxSender::sendNext);
    connect(m_writer, &OutcomeWriter::writeFaultChanged, this, &OutboxSender::writeFaultChanged);
    // Queued: the next row is written once the link's handling of a read has returned, never inside
    // its loop over the replies of that read, where the next reply would be taken for the new frame.
    connect(
        m_link, &TCPSocketHelper::phaseChanged, this, &OutboxSender::onPhaseChanged, Qt::QueuedConnection);
    connect(m_link, &TCPSocketHelper::registrationWritten, this, &OutboxSender::onRegistrationWritten,
        Qt::QueuedConnection);
    connect(m_link, &TCPSocketHelper::heartbeatAnswered, this, &OutboxSender::onHeartbeatAnswered,
        Qt::QueuedConnection);
    connect(
        m_link, &TCPSocketHelper::ReturnBindingStatus, this, &OutboxSender::onReply, Qt::QueuedConnection);
    connect(
        m_link, &TCPSocketHelper::bindingReplyFault, this, &OutboxSender::onReplyFault, Qt::QueuedConnection);
    connect(m_link, &TCPSocketHelper::replyRejected, this, &OutboxSender::onReplyFault, Qt::QueuedConnection);
    if (m_database) {
        // Queued: the sender asks the worker again, never from inside the worker's emission.
        connect(m_database, &DatabaseWorker::outboxAppended, this, &OutboxSender::wake, Qt::QueuedConnection);
    }
    refreshStats();
}

// The writer, a child, hands what the server took to the worker, which writes it before it stops:
// a clean end sends nothing twice.
OutboxSender::~OutboxSender() = default;

void OutboxSender::setReplyTimeout(int ms)
{
    m_replyTimer->setInterval(ms);
}

BindingOutboxStats OutboxSender::stats() const
{
    return m_statsReader->stats();
}

bool OutboxSender::headTroubled() const
{
    return m_statsReader->headTroubled();
}

void OutboxSender::refreshStats()
{
    m_statsReader->refresh();
}

QString OutboxSender::writeFault() const
{
    return m_writer->writeFault();
}

int OutboxSender::writeRetryDelay() const
{
    return m_writer->writeRetryDelay();
}

int OutboxSender::failedWrites() const
{
    return m_writer->failedWrites();
}

int OutboxSender::unrecorded() const
{
    return m_writer->unrecorded();
}

void OutboxSender::wake()
{
    m_statsReader->markDirty();
    sendNext();
}

void OutboxSender::onPhaseChanged(TCPSocketHelper::Phase phase)
{
    m_statsReader->markDirty();
    if (phase == TCPSocketHelper::Phase::Connected)
        return;
    // A new connection registers before anything else goes.
    m_registered = false;
    m_ready = false;
    m_idleTimer->stop();
    if (m_row.seq != 0)
        failed(QStringLiteral("connection lost before the reply"));
}

void OutboxSender::onRegistrationWritten()
{
    m_registered = true;
}

void OutboxSender::onHeartbeatAnswered()
{
    // Replies a server held back from a lost connection come right after the registration, before
    // this answer: with no binding in flight they are refused as faults instead of taken for a row.
    if (!m_registered || m_ready)
        return;
    m_ready = true;
    sendNext();
}

void OutboxSender::sendNext()
{
    m_idleTimer->stop();
    if (!m_ready || m_row.seq != 0 || m_writer->writing() || m_fetching || !m_database)
        return;
    // Lost meanwhile; the phase change that says so is on its way.
    if (!m_link->isConnected())
        return;
    if (!m_queue.isEmpty()) {
        sendRow(m_queue.takeFirst());
        return;
    }
    // Past the rows taken but not yet removed; from the start once every outcome is written, so that
    // a row put back to pending is found again.
    m_fetching = true;
    m_database->nextPending(m_writer->gathering() ? m_lastTaken : 0, GroupRows, this,
        [this](long status, const QVector<BindingOutboxRow> &rows) { onPendingRows(status, rows); });
}

void OutboxSender::onPendingRows(long status, const QVector<BindingOutboxRow> &rows)
{
    m_fetching = false;
    if (status != 0) {
        if (!m_readErrorLogged)
            qDebug().noquote() << now() << "outbox: the next binding cannot be read, trying again later";
        m_readErrorLogged = true;
        m_idleTimer->start();
        return;
    }
    m_readErrorLogged = false;
    if (rows.isEmpty()) {
        // The drain has caught up: what was taken need not wait for the group to fill.
        m_writer->flush();
        m_idleTimer->start();
        return;
    }
    m_queue = rows.toList();
    sendNext();
}

void OutboxSender::sendRow(const BindingOutboxRow &row)
{
    PacketBinding packet;
    packet.plateNum = row.plate.toUtf8();
    packet.vehicleId = row.epc.toUtf8();
    m_row = row;
    if (!m_link->writeBinding(packet)) {
        failed(QStringLiteral("binding frame not written"));
        m_link->dropConnection(QStringLiteral("binding frame not written"));
        return;
    }
    m_replyTimer->start();
}

void OutboxSender::onReply(bool accepted)
{
    if (m_row.seq == 0) {
        qDebug().noquote() << now() << "outbox: binding reply while none is in flight, ignored";
        return;
    }
    m_replyTimer->stop();
    const BindingOutboxRow row = m_row;
    m_row = BindingOutboxRow();
    m_lastTaken = row.seq;
    m_statsReader->markDirty();
    if (accepted) {
        m_writer->take(row.seq);
        sendNext();
        return;
    }
    qDebug().noquote() << now() << "outbox: the server refused binding" << row.seq << row.plate << row.epc;
    emit SendRefusedToWindow(row.plate, row.epc);
    // The group before it is written first, then the refusal; nothing goes meanwhile.
    m_writer->refuse(row);
}

void OutboxSender::onReplyFault(const QString &reason)
{
    // The link drops the connection; the row goes again after the next registration.
    if (m_row.seq != 0)
        failed(reason);
}

void OutboxSender::onReplyTimeout()
{
    if (m_row.seq == 0)
        return;
    const QString reason =
        QStringLiteral("no reply to binding %1 within %2 ms").arg(m_row.seq).arg(m_replyTimer->interval());
    failed(reason);
    // A late reply must never be taken for the next row's.
    m_link->dropConnection(reason);
}

void OutboxSender::failed(const QString &reason)
{
    m_replyTimer->stop();
    const qint64 seq = m_row.seq;
    m_row = BindingOutboxRow();
    // The rows read after it go again after it.
    m_queue.clear();
    if (seq == 0)
        return;
    qDebug().noquote() << now() << "outbox: binding" << seq
                       << "goes again after the next registration:" << reason;
    if (m_database) {
        m_database->markAttempt(seq, reason, this, [seq](long status, int, const QString &cause) {
            if (status != 0)
                qDebug().noquote() << now() << "outbox: the attempt on binding" << seq
                                   << "could not be counted:" << cause;
        });
    }
    m_statsReader->markDirty();
}

} // namespace station
