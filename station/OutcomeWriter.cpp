/*
 * Server answers enter through take() and refuse(), and flush() moves the gathered rows from
 * m_taken to m_recording. writeNext() asks the worker for one write at a time, and onWritten()
 * either arms the retry timer or goes on to what waits next. A group stays in m_recording, and a
 * refusal in m_refused, until its write succeeds, so a failed write can be repeated from them.
 */
#include "OutcomeWriter.h"

#include "AppLog.h"
#include "BindingState.h"
#include "DatabaseWorker.h"

#include <QDebug>
#include <QTimer>

namespace station {

OutcomeWriter::OutcomeWriter(DatabaseWorker *database, const LinkTimings &timings, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_timings(timings)
    , m_groupTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
    , m_writeRetryMs(timings.writeRetryMs)
{
    m_groupTimer->setSingleShot(true);
    m_groupTimer->setInterval(GroupAgeMs);
    m_retryTimer->setSingleShot(true);
    connect(m_groupTimer, &QTimer::timeout, this, &OutcomeWriter::flush);
    connect(m_retryTimer, &QTimer::timeout, this, &OutcomeWriter::onRetry);
}

OutcomeWriter::~OutcomeWriter()
{
    if (!m_database)
        return;
    // The group being written comes first, then the one still gathering, so the rows keep the
    // order they were taken in.
    const QList<qint64> taken = m_recording + m_taken;
    // Nobody waits for these answers.
    if (!taken.isEmpty())
        m_database->markTaken(taken, nullptr, {});
    if (m_refused.seq != 0)
        m_database->markRefused(m_refused.seq, db::stationRefusalReason(), nullptr, {});
}

void OutcomeWriter::take(qint64 seq)
{
    // Only the first row starts the timer, so the age counts from the oldest: rows taken at 0, 60
    // and 90 ms are flushed together at 100 ms.
    if (m_taken.isEmpty())
        m_groupTimer->start();
    m_taken << seq;
    if (m_taken.size() >= GroupRows)
        flush();
}

void OutcomeWriter::refuse(const BindingOutboxRow &row)
{
    m_refused = row;
    flush();
}

void OutcomeWriter::flush()
{
    // Stopped even when a write is in flight: rows in m_taken without a running timer are how
    // onWritten() knows their group is due.
    m_groupTimer->stop();
    // A group being written stays as it went; what was taken meanwhile follows once it is written.
    if (m_writeInFlight)
        return;
    if (!m_taken.isEmpty()) {
        m_recording += m_taken;
        m_taken.clear();
    }
    // While a retry is pending the new rows only join m_recording and go with it, so fresh answers
    // do not cut the wait short.
    if (!m_retryTimer->isActive())
        writeNext();
}

void OutcomeWriter::writeNext()
{
    if (!m_database)
        return;
    const auto written = [this](long status, int, const QString &cause) { onWritten(status, cause); };
    if (!m_recording.isEmpty())
        m_database->markTaken(m_recording, this, written);
    else if (m_refused.seq != 0)
        m_database->markRefused(m_refused.seq, db::stationRefusalReason(), this, written);
    else
        return;
    m_writeInFlight = true;
}

void OutcomeWriter::onWritten(long status, const QString &cause)
{
    m_writeInFlight = false;
    const qint64 first = !m_recording.isEmpty() ? m_recording.first() : m_refused.seq;
    // The first failure waits the delay as it stands, later ones double it: with 500 ms and a most
    // of 3000, the waits are 500, 1000, 2000, 3000, 3000.
    if (status != 0) {
        // Sending the rows again would only flood the server; the answer is written once the
        // database takes it, and the drain goes on from there.
        if (m_failedWrites > 0)
            m_writeRetryMs = qMin(m_writeRetryMs * 2, m_timings.writeRetryMaxMs);
        else
            qDebug().noquote() << AppLog::stamp() << "outbox: the outcome of binding" << first
                               << "cannot be written:" << cause << "- trying again in" << m_writeRetryMs
                               << "ms";
        ++m_failedWrites;
        setWriteFault(cause);
        m_retryTimer->start(m_writeRetryMs);
        return;
    }
    // The same test as in writeNext() tells which write was answered. flush() adds nothing to
    // m_recording during a write, so clearing it drops only written rows.
    if (!m_recording.isEmpty())
        m_recording.clear();
    else
        m_refused = BindingOutboxRow();
    if (m_failedWrites > 0) {
        qDebug().noquote() << AppLog::stamp() << "outbox: the outcome of binding" << first
                           << "is written now";
        m_failedWrites = 0;
        m_writeRetryMs = m_timings.writeRetryMs;
        setWriteFault(QString());
    }
    emit written();
    // A row taken while the group was written, whose group is due (or a refusal waits behind it).
    if (!m_taken.isEmpty()
        && (!m_groupTimer->isActive() || m_refused.seq != 0 || m_taken.size() >= GroupRows)) {
        m_groupTimer->stop();
        m_recording += m_taken;
        m_taken.clear();
    }
    if (writing()) {
        writeNext();
        return;
    }
    // A young group may still be gathering in m_taken here, its timer running; drained() only says
    // that writing() is false.
    emit drained();
}

void OutcomeWriter::onRetry()
{
    if (writing() && !m_writeInFlight)
        writeNext();
}

void OutcomeWriter::setWriteFault(const QString &cause)
{
    // Repeated failures with the same cause are announced once.
    if (cause == m_writeFault)
        return;
    m_writeFault = cause;
    emit writeFaultChanged(cause);
}

} // namespace station
