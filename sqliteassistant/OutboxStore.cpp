/*
 * Holds the bindings waiting for the server and moves them on. append() adds a pending row, head()
 * and pendingAfter() give a sender what to try next, and the outcome comes back through
 * removeTaken(), markAttempt() or markRefused(); refused rows wait until they are requeued or
 * cleared. Those changes go through change(), which puts the outbox statement and the matching
 * HistoryStore call into one write transaction. append() and pendingCount() open none, since they
 * run inside the caller's. Both stores need attach() with the same connection for the pairing to
 * hold.
 */
#include "OutboxStore.h"

#include "BindingState.h"

#include <QSqlQuery>
#include <QStringBuilder>
#include <QVariant>

#include "HistoryStore.h"
#include "SqlStatement.h"
#include "WriteTransaction.h"

namespace {

const QString kPending = db::storedWord(db::BindingState::Pending);
const QString kRefused = db::storedWord(db::BindingState::Refused);
// outboxRow() reads these columns by position; keep the order of both the same.
const QString kColumns = QStringLiteral("Seq, CarPlnum, Epc, CreatedAt, Attempts, LastTry, State, LastError");
// A server's or a socket's error text is kept, but not without end.
const int kMaxError = 500;

BindingOutboxRow outboxRow(const QSqlQuery &query)
{
    BindingOutboxRow row;
    row.seq = query.value(0).toLongLong();
    row.plate = query.value(1).toString();
    row.epc = query.value(2).toString();
    row.createdAt = query.value(3).toString();
    row.attempts = query.value(4).toInt();
    row.lastTry = query.value(5).toString();
    row.state = query.value(6).toString();
    row.lastError = query.value(7).toString();
    return row;
}

} // namespace

OutboxStore::OutboxStore(HistoryStore &history, QSqlError *lastError)
    : m_history(history)
    , m_lastError(lastError)
{ }

void OutboxStore::attach(const QSqlDatabase &db)
{
    m_db = db;
}

bool OutboxStore::pendingCount(qlonglong *count)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!SqlStatement::run(query, QStringLiteral("SELECT count(*) FROM BindingOutbox WHERE State = ?"),
            {kPending}, m_lastError))
        return false;
    // count(*) yields one row even for an empty table, so a missing row means a failure.
    if (!query.next()) {
        *m_lastError = query.lastError();
        return false;
    }
    *count = query.value(0).toLongLong();
    return true;
}

// Seq is left out of the INSERT: the database assigns it, and lastInsertId() hands it back,
// because HistoryStore::made() needs it to pair its row with this one.
bool OutboxStore::append(const QString &plate, const QString &epc, const QString &createdAt, qint64 *seq)
{
    QSqlQuery query(m_db);
    if (!SqlStatement::run(query,
            QStringLiteral("INSERT INTO BindingOutbox (CarPlnum, Epc, CreatedAt, Attempts, LastTry, State, "
                           "LastError) VALUES (?, ?, ?, 0, '', ?, '')"),
            {SqlStatement::text(plate), SqlStatement::text(epc), createdAt, kPending}, m_lastError))
        return false;
    *seq = query.lastInsertId().toLongLong();
    return true;
}

OutboxStore::Result OutboxStore::head(BindingOutboxRow &row)
{
    // Reset first, so that an outbox with nothing pending yields a default row and not the
    // contents of an earlier call.
    row = BindingOutboxRow();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!SqlStatement::run(query,
            QStringLiteral("SELECT ") % kColumns
                % QStringLiteral(" FROM BindingOutbox WHERE State = ? ORDER BY Seq LIMIT 1"),
            {kPending}, m_lastError))
        return Result::Failed;
    if (query.next())
        row = outboxRow(query);
    return Result::Done;
}

// afterSeq itself is left out: 41 starts at the first pending Seq above 41. Zero or a negative
// value starts at the head, and refused rows in between are skipped.
OutboxStore::Result OutboxStore::pendingAfter(qint64 afterSeq, int count, QVector<BindingOutboxRow> &rows)
{
    rows.clear();
    if (count < 1 || count > 1000)
        return Result::BadArgument;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // The State index holds the rowid (Seq): this walks it from afterSeq on.
    if (!SqlStatement::run(query,
            QStringLiteral("SELECT ") % kColumns
                % QStringLiteral(" FROM BindingOutbox WHERE State = ? AND Seq > ? ORDER BY Seq LIMIT ?"),
            {kPending, qMax<qint64>(afterSeq, 0), count}, m_lastError))
        return Result::Failed;
    while (query.next())
        rows << outboxRow(query);
    if (query.lastError().isValid()) {
        *m_lastError = query.lastError();
        return Result::Failed;
    }
    return Result::Done;
}

// Unlike HistoryStore::forEach(), this calls the visitor while the SELECT is still open, so a slow
// visitor keeps the read open. After an error partway the earlier rows have already been visited.
OutboxStore::Result OutboxStore::forEach(const std::function<void(const BindingOutboxRow &)> &visit)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!SqlStatement::run(query,
            QStringLiteral("SELECT ") % kColumns % QStringLiteral(" FROM BindingOutbox ORDER BY Seq"), {},
            m_lastError))
        return Result::Failed;
    while (query.next())
        visit(outboxRow(query));
    if (query.lastError().isValid()) {
        *m_lastError = query.lastError();
        return Result::Failed;
    }
    return Result::Done;
}

// Puts three reads together: the counts by state, the pending head and the refused row with the
// highest Seq.
OutboxStore::Result OutboxStore::stats(BindingOutboxStats &stats)
{
    stats = BindingOutboxStats();
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!SqlStatement::run(query,
                QStringLiteral("SELECT State, count(*) FROM BindingOutbox GROUP BY State"), {}, m_lastError))
            return Result::Failed;
        // A state without rows brings no group, so its count stays as the reset above left it.
        while (query.next()) {
            const QString state = query.value(0).toString();
            if (state == kPending)
                stats.pending = query.value(1).toInt();
            else if (state == kRefused)
                stats.refused = query.value(1).toInt();
        }
    }
    BindingOutboxRow first;
    if (head(first) != Result::Done)
        return Result::Failed;
    BindingOutboxRow refused;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!SqlStatement::run(query,
                QStringLiteral("SELECT ") % kColumns
                    % QStringLiteral(" FROM BindingOutbox WHERE State = ? ORDER BY Seq DESC LIMIT 1"),
                {kRefused}, m_lastError))
            return Result::Failed;
        if (query.next())
            refused = outboxRow(query);
    }
    // Only the next pending binding is ever tried, and bindings are refused in Seq order: the latest
    // error is on one of these two rows.
    stats.oldestPending = first.createdAt;
    // LastTry is compared as text, and a row that was never tried has an empty one, which sorts
    // before any time. With the head tried at 10:05 and the refusal at 10:01 the head's error is
    // reported; with the head untried, the refused row's is. On a tie the head wins.
    const BindingOutboxRow &latest = first.lastTry >= refused.lastTry ? first : refused;
    stats.lastError = latest.lastError;
    return Result::Done;
}

// The common frame of the changes: body runs the outbox and history statements and reports its row
// count through the pointer. If it returns false the result is Failed and *changed keeps its old
// value. On success the owner's error is cleared, so one left by an earlier call is not taken for
// this one's.
OutboxStore::Result OutboxStore::change(const std::function<bool(int *)> &body, int *changed)
{
    int count = 0;
    if (!WriteTransaction::run(m_db, m_lastError, [&] { return body(&count); }))
        return Result::Failed;
    *m_lastError = QSqlError();
    if (changed)
        *changed = count;
    return Result::Done;
}

OutboxStore::Result OutboxStore::removeTaken(const QList<qint64> &seqs)
{
    if (seqs.isEmpty())
        return Result::BadArgument;
    return change(
        [&](int *) {
            // Prepared once and bound again for each Seq, which spares parsing the statement for a
            // long list.
            QSqlQuery query(m_db);
            if (!query.prepare(QStringLiteral("DELETE FROM BindingOutbox WHERE Seq = ?"))) {
                *m_lastError = query.lastError();
                return false;
            }
            // With {7, 7} the first pass deletes the row and marks its history sent; the second
            // deletes nothing and skips the history. A failure at one Seq fails the whole group,
            // so the caller can hand in the same list again.
            for (qint64 seq : seqs) {
                query.bindValue(0, seq);
                if (!query.exec()) {
                    *m_lastError = query.lastError();
                    return false;
                }
                // A row removed before (a reply counted twice) keeps its history as it is.
                if (query.numRowsAffected() > 0 && !m_history.sent(seq))
                    return false;
            }
            return true;
        },
        nullptr);
}

OutboxStore::Result OutboxStore::markAttempt(qint64 seq, const QString &error)
{
    if (seq <= 0)
        return Result::BadArgument;
    return change(
        [&](int *count) {
            QSqlQuery query(m_db);
            if (!SqlStatement::run(query,
                    QStringLiteral("UPDATE BindingOutbox SET Attempts = Attempts + 1, LastTry = ?, "
                                   "LastError = ? WHERE Seq = ?"),
                    {SqlStatement::now(), SqlStatement::text(error.left(kMaxError)), seq}, m_lastError))
                return false;
            *count = query.numRowsAffected();
            // A Seq that is no longer in the outbox is no error: nothing is updated, the history
            // is left alone and the result is still Done.
            return *count == 0 || m_history.attempted(seq);
        },
        nullptr);
}

// The refused state takes the row out of head() and pendingAfter(), so the bindings behind it can
// move up. The row itself stays until it is requeued or cleared.
OutboxStore::Result OutboxStore::markRefused(qint64 seq, const QString &error)
{
    if (seq <= 0)
        return Result::BadArgument;
    return change(
        [&](int *count) {
            QSqlQuery query(m_db);
            if (!SqlStatement::run(query,
                    QStringLiteral("UPDATE BindingOutbox SET State = ?, LastTry = ?, LastError = ? "
                                   "WHERE Seq = ?"),
                    {kRefused, SqlStatement::now(), SqlStatement::text(error.left(kMaxError)), seq},
                    m_lastError))
                return false;
            *count = query.numRowsAffected();
            // The full text is passed on; HistoryStore cuts it to its own limit.
            return *count == 0 || m_history.refused(seq, error);
        },
        nullptr);
}

// Changes State alone: the row keeps its Seq, so it returns to its old place ahead of newer
// bindings, and its Attempts, LastTry and LastError stay. A row that is already pending is matched
// too and counts in *changed.
OutboxStore::Result OutboxStore::requeue(qint64 seq, int *changed)
{
    if (seq <= 0)
        return Result::BadArgument;
    return change(
        [&](int *count) {
            QSqlQuery query(m_db);
            if (!SqlStatement::run(query, QStringLiteral("UPDATE BindingOutbox SET State = ? WHERE Seq = ?"),
                    {kPending, seq}, m_lastError))
                return false;
            *count = query.numRowsAffected();
            return *count == 0 || m_history.requeued(seq);
        },
        changed);
}

// *changed counts outbox rows, not history rows; with nothing refused it is 0 and the result is
// still Done.
OutboxStore::Result OutboxStore::requeueRefused(int *changed)
{
    return change(
        [&](int *count) {
            // The history first: it finds its rows by the outbox's refused ones.
            if (!m_history.requeuedRefused())
                return false;
            QSqlQuery query(m_db);
            if (!SqlStatement::run(query,
                    QStringLiteral("UPDATE BindingOutbox SET State = ? WHERE State = ?"),
                    {kPending, kRefused}, m_lastError))
                return false;
            *count = query.numRowsAffected();
            return true;
        },
        changed);
}

// Takes refused rows as well as pending ones. The history is marked first because its subquery
// reads the very Seqs the DELETE is about to remove; the other way round it would find none.
OutboxStore::Result OutboxStore::clear(int *changed)
{
    return change(
        [&](int *count) {
            if (!m_history.cleared(QStringLiteral("已从待发送中清除")))
                return false;
            QSqlQuery query(m_db);
            if (!SqlStatement::run(query, QStringLiteral("DELETE FROM BindingOutbox"), {}, m_lastError))
                return false;
            *count = query.numRowsAffected();
            return true;
        },
        changed);
}
