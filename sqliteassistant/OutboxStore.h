#ifndef OUTBOXSTORE_H
#define OUTBOXSTORE_H

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVector>

#include <functional>

#include "BindingOutboxRow.h"
#include "BindingOutboxStats.h"

class HistoryStore;

// The outbox of bindings the server has not taken yet (BindingOutbox), sent in Seq order. Every change
// of a row changes its history row in the same transaction. Status results as SqliteAssistant's.
class OutboxStore
{
public:
    // Pending bindings at most; the bind refuses one more.
    static constexpr int Limit = 100000;

    // Errors go to *lastError, the owner's.
    OutboxStore(HistoryStore &history, QSqlError *lastError);

    void attach(const QSqlDatabase &db);

    // The pending row with the lowest Seq; row.seq is 0 when none is pending.
    long Select_BindingOutboxFirst(BindingOutboxRow &row);
    // Up to `count` pending rows after Seq `afterSeq`, in Seq order: a sender whose acknowledgements
    // are still to be recorded reads on past the rows it has sent. -2 for a count outside 1..1000.
    long Select_BindingOutboxAfter(qint64 afterSeq, int count, QVector<BindingOutboxRow> &rows);
    // Every row in Seq order, handed over one at a time.
    long Select_BindingOutboxRows(const std::function<void(const BindingOutboxRow &)> &visit);
    long Select_BindingOutboxStats(BindingOutboxStats &stats);
    // Removes the rows the server has taken, their history sent, in one transaction (one sync for a
    // whole group of acknowledgements); -2 for an empty list.
    long Delete_BindingOutbox(const QList<qint64> &seqs);
    // A failed attempt: Attempts + 1, LastTry now, LastError `error`.
    long Update_BindingOutboxAttempt(qint64 seq, QString error);
    // The server refused the binding: State refused, LastTry now, LastError `error`.
    long Update_BindingOutboxRefused(qint64 seq, QString error);
    // Back to pending; *changed receives the number of rows it applied to.
    long Update_BindingOutboxRequeue(qint64 seq, int *changed = nullptr);
    long Update_BindingOutboxRequeueRefused(int *changed = nullptr);
    // Empties the outbox; the history of its rows says "cleared".
    long Delete_BindingOutboxAll(int *changed = nullptr);

    // For the bind's transaction: the number of pending rows, and a new pending row (its Seq in *seq).
    bool pendingCount(qlonglong *count);
    bool append(const QString &plate, const QString &epc, const QString &createdAt, qint64 *seq);

private:
    long change(const std::function<bool(int *)> &body, int *changed);

    HistoryStore &m_history;
    QSqlDatabase m_db;
    QSqlError *m_lastError;
};

#endif // OUTBOXSTORE_H
