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
// of a row changes its history row in the same transaction.
class OutboxStore
{
public:
    enum class Result {
        Done,
        Failed,      // a statement failed, nothing changed; the owner's lastError says why
        BadArgument, // an empty list, a Seq below 1 or a count out of range: nothing executed
    };

    // Pending bindings at most; the bind refuses one more.
    static constexpr int Limit = 100000;

    // Errors go to *lastError, the owner's.
    OutboxStore(HistoryStore &history, QSqlError *lastError);

    void attach(const QSqlDatabase &db);

    // The pending row with the lowest Seq; row.seq is 0 when none is pending.
    Result head(BindingOutboxRow &row);
    // Up to `count` pending rows after Seq `afterSeq`, in Seq order: a sender whose acknowledgements
    // are still to be recorded reads on past the rows it has sent. BadArgument for a count outside
    // 1..1000.
    Result pendingAfter(qint64 afterSeq, int count, QVector<BindingOutboxRow> &rows);
    // Every row in Seq order, handed over one at a time.
    Result forEach(const std::function<void(const BindingOutboxRow &)> &visit);
    Result stats(BindingOutboxStats &stats);
    // Removes the rows the server has taken, their history sent, in one transaction (one sync for a
    // whole group of acknowledgements); BadArgument for an empty list.
    Result removeTaken(const QList<qint64> &seqs);
    // A failed attempt: Attempts + 1, LastTry now, LastError `error`.
    Result markAttempt(qint64 seq, const QString &error);
    // The server refused the binding: State refused, LastTry now, LastError `error`.
    Result markRefused(qint64 seq, const QString &error);
    // Back to pending; *changed receives the number of rows it applied to.
    Result requeue(qint64 seq, int *changed = nullptr);
    // Every refused row back to pending.
    Result requeueRefused(int *changed = nullptr);
    // Empties the outbox; the history of its rows says "cleared".
    Result clear(int *changed = nullptr);

    // For the bind's transaction: the number of pending rows, and a new pending row (its Seq in *seq).
    bool pendingCount(qlonglong *count);
    bool append(const QString &plate, const QString &epc, const QString &createdAt, qint64 *seq);

private:
    Result change(const std::function<bool(int *)> &body, int *changed);

    HistoryStore &m_history;
    QSqlDatabase m_db;
    QSqlError *m_lastError;
};

#endif // OUTBOXSTORE_H
