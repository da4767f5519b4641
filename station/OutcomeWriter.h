#ifndef VIDSTATION_OUTCOMEWRITER_H
#define VIDSTATION_OUTCOMEWRITER_H

#include "BindingOutboxRow.h"
#include "LinkTimings.h"

#include <QList>
#include <QObject>
#include <QString>

class DatabaseWorker;
class QTimer;

namespace station {

// Writes the server's answers to the outbox through the database worker: the rows it took in groups
// (up to GroupRows, or GroupAgeMs after the first), one commit each, and a refusal after the group
// before it, one request at a time. An answer the database does not take is written again after the
// timings' first figure, doubled after each failure up to their most; it is never sent again.
class OutcomeWriter : public QObject
{
    Q_OBJECT

public:
    static constexpr int GroupRows = 100;
    static constexpr int GroupAgeMs = 100;

    OutcomeWriter(DatabaseWorker *database, const LinkTimings &timings, QObject *parent = nullptr);
    // What waits is handed to the worker, which writes it before it stops; the answers are not
    // waited for.
    ~OutcomeWriter() override;

    // The server took this row: it joins the group, which is written once full or due.
    void take(qint64 seq);
    // The server refused this row: the group before it is written first, then the refusal.
    void refuse(const BindingOutboxRow &row);
    // The group gathered so far goes to the database now.
    void flush();

    // A group or a refusal is being written (or waits for its next write): nothing should be sent.
    bool writing() const { return !m_recording.isEmpty() || m_refused.seq != 0; }
    // Rows taken that wait for their group.
    bool gathering() const { return !m_taken.isEmpty(); }
    // Rows the server took that are not yet removed from the outbox.
    int unrecorded() const { return m_taken.size() + m_recording.size(); }
    QString writeFault() const { return m_writeFault; }
    int writeRetryDelay() const { return m_writeRetryMs; }
    int failedWrites() const { return m_failedWrites; }

signals:
    // An answer was written.
    void written();
    // Nothing waits to be written any more.
    void drained();
    // An answer could not be written (cause in the operator's words), or was written at last (empty).
    void writeFaultChanged(const QString &cause);

private:
    void writeNext();
    void onWritten(long status, const QString &cause);
    void onRetry();
    void setWriteFault(const QString &cause);

    DatabaseWorker *m_database;
    LinkTimings m_timings;
    // The group gathered, and the group being written (kept while the database does not take it).
    QList<qint64> m_taken;
    QList<qint64> m_recording;
    // A refusal the database has not taken yet; seq 0 when none.
    BindingOutboxRow m_refused;
    // A write asked of the worker, not yet answered.
    bool m_writeInFlight = false;
    QTimer *m_groupTimer;
    QTimer *m_retryTimer;
    int m_writeRetryMs;
    int m_failedWrites = 0;
    QString m_writeFault;
};

} // namespace station

#endif // VIDSTATION_OUTCOMEWRITER_H
