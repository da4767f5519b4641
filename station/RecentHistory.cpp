/*
 * refresh() asks the worker for the latest rows, and onRead() puts them in the model and decides
 * whether the poll timer runs again. m_reading and m_again fold requests made during a read into
 * one further read. The poll goes on while waiting() finds an open binding or the last read
 * failed.
 */
#include "RecentHistory.h"

#include "AppLog.h"
#include "DatabaseWorker.h"
#include "RecentBindingsModel.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace station {

RecentHistory::RecentHistory(DatabaseWorker *worker, QObject *parent)
    : QObject(parent)
    , m_worker(worker)
    , m_model(new RecentBindingsModel(this))
    , m_poll(new QTimer(this))
{
    // Each answer arms the timer anew, so PollMs counts from the answer and a slow read is not
    // overtaken by polls.
    m_poll->setSingleShot(true);
    m_poll->setInterval(PollMs);
    connect(m_poll, &QTimer::timeout, this, &RecentHistory::refresh);
}

void RecentHistory::refresh()
{
    if (!m_worker)
        return;
    if (m_reading) {
        m_again = true;
        return;
    }
    m_reading = true;
    m_worker->latestHistory(RecentBindingsModel::MaxRows, this,
        [this](long status, const QVector<BindingHistoryRow> &rows, const QString &cause) {
            // Cleared before the signal, so that a receiver of historyRead() that calls refresh()
            // starts a read at once.
            m_reading = false;
            onRead(status, rows, cause);
            emit historyRead(status == 0);
            // Asked for again while this read ran: what changed since is read once more.
            if (m_again) {
                m_again = false;
                refresh();
            }
        });
}

void RecentHistory::setShownRows(int count)
{
    m_shownRows = std::max(0, count);
}

void RecentHistory::follow(qint64 seq)
{
    // Starts no read by itself; the next answer takes it into account.
    m_followed = seq;
}

bool RecentHistory::isPolling() const
{
    return m_poll->isActive();
}

void RecentHistory::onRead(long status, const QVector<BindingHistoryRow> &rows, const QString &cause)
{
    // The poll is started even if no binding waits, since only another read can end the failure.
    // Only the first failure in a row is logged.
    if (status != 0) {
        if (!m_readFailed)
            qDebug().noquote() << AppLog::stamp() << "recent bindings cannot be read:" << cause;
        m_readFailed = true;
        m_poll->start();
        return;
    }
    m_readFailed = false;
    m_model->setRows(rows);
    // A followed binding that is still pending, or not among these rows, stays followed and keeps
    // the poll going.
    for (const BindingHistoryRow &row : rows) {
        if (row.seq != m_followed)
            continue;
        const db::BindingState state = row.stateKind();
        if (state == db::BindingState::Sent || state == db::BindingState::Refused)
            m_followed = 0;
    }
    // The sender's signals tell of its own changes; the poll also sees those of a technician's stationdb.
    if (waiting())
        m_poll->start();
    else
        m_poll->stop();
}

bool RecentHistory::waiting() const
{
    if (m_followed != 0)
        return true;
    const QVector<BindingHistoryRow> &rows = m_model->rows();
    // With 5 rows shown, a pending binding in the seventh does not count; with only 3 rows read,
    // the loop ends at 3.
    for (int i = 0; i < std::min(m_shownRows, int(rows.size())); ++i) {
        if (rows.at(i).stateKind() == db::BindingState::Pending)
            return true;
    }
    return false;
}

} // namespace station
