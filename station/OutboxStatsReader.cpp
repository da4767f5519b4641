#include "OutboxStatsReader.h"

#include "DatabaseWorker.h"
#include "TCPSocketHelper.h"

#include <QTimer>

namespace station {

namespace {
// Counting the outbox walks its index; during a drain it is read a few times a second, not per row.
constexpr int DelayMs = 250;
} // namespace

OutboxStatsReader::OutboxStatsReader(DatabaseWorker *database, const TCPSocketHelper *link, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_link(link)
    , m_delay(new QTimer(this))
{
    m_delay->setSingleShot(true);
    m_delay->setInterval(DelayMs);
    connect(m_delay, &QTimer::timeout, this, &OutboxStatsReader::refresh);
}

void OutboxStatsReader::markDirty()
{
    if (!m_delay->isActive())
        m_delay->start();
}

void OutboxStatsReader::refresh()
{
    m_delay->stop();
    if (!m_database) {
        emit changed();
        return;
    }
    // One reading at a time; a change meanwhile reads again once it is in.
    if (m_reading) {
        m_again = true;
        return;
    }
    m_reading = true;
    // Answered in this order: the head's answer finds the counts read.
    m_database->outboxStats(
        this, [this](long status, const BindingOutboxStats &stats) { onStats(status, stats); });
    m_database->nextPending(
        0, 1, this, [this](long status, const QVector<BindingOutboxRow> &rows) { onHead(status, rows); });
}

void OutboxStatsReader::onStats(long status, const BindingOutboxStats &stats)
{
    m_nextStatsRead = status == 0;
    if (m_nextStatsRead)
        m_nextStats = stats;
}

void OutboxStatsReader::onHead(long status, const QVector<BindingOutboxRow> &rows)
{
    m_reading = false;
    m_headTroubled = false;
    if (m_nextStatsRead && status == 0) {
        const bool troubled = m_nextStats.pending > 0 && !rows.isEmpty()
            && rows.first().attempts >= TroubledAttempts && m_link->lossCount() == 0 && m_link->isConnected();
        m_stats = m_nextStats;
        m_headTroubled = troubled;
    }
    emit changed();
    if (m_again) {
        m_again = false;
        refresh();
    }
}

} // namespace station
