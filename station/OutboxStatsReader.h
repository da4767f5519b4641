#ifndef VIDSTATION_OUTBOXSTATSREADER_H
#define VIDSTATION_OUTBOXSTATSREADER_H

#include "BindingOutboxRow.h"
#include "BindingOutboxStats.h"

#include <QObject>
#include <QVector>

class DatabaseWorker;
class QTimer;
class TCPSocketHelper;

namespace station {

// The outbox's counts and whether its head row is troubled, read through the database worker a
// fraction of a second after a change, one reading at a time.
class OutboxStatsReader : public QObject
{
    Q_OBJECT

public:
    // A head row that failed this often while heartbeats are answered is troubled.
    static constexpr int TroubledAttempts = 3;

    OutboxStatsReader(DatabaseWorker *database, const TCPSocketHelper *link, QObject *parent = nullptr);

    BindingOutboxStats stats() const { return m_stats; }
    bool headTroubled() const { return m_headTroubled; }
    // Reads the outbox now; changed() follows.
    void refresh();
    // The outbox changed: it is read again shortly.
    void markDirty();

signals:
    void changed();

private:
    void onStats(long status, const BindingOutboxStats &stats);
    void onHead(long status, const QVector<BindingOutboxRow> &rows);

    DatabaseWorker *m_database;
    const TCPSocketHelper *m_link;
    QTimer *m_delay;
    // A reading asked of the worker, not yet answered.
    bool m_reading = false;
    BindingOutboxStats m_nextStats;
    bool m_nextStatsRead = false;
    bool m_again = false;
    BindingOutboxStats m_stats;
    bool m_headTroubled = false;
};

} // namespace station

#endif // VIDSTATION_OUTBOXSTATSREADER_H
