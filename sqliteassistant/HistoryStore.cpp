/*
 * Keeps the BindingHistory table: inserts a row when a binding is made, moves it through its
 * states by Seq, and reads or prunes rows. The state changes go through exec() and open no
 * transaction themselves, so they join the one their caller has open on the same connection, while
 * removeOlderThan() opens its own. attach() must hand over the database before a statement runs.
 * Several statements look into BindingOutbox to choose their rows, so it matters whether they run
 * before or after the outbox changes.
 */
#include "HistoryStore.h"

#include "BindingState.h"

#include "SettingRules.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringBuilder>

#include "SqlStatement.h"
#include "WriteTransaction.h"

namespace {

// historyRow() reads these columns by position, so the two must change together.
const QString kColumns =
    QStringLiteral("Id, Seq, CreatedAt, CarPlnum, Epc, State, StateAt, Reason, Attempts");
// A server's or a technician's text is kept, but not without end.
const int kMaxReason = 500;
const int kChunkRows = 2000;

BindingHistoryRow historyRow(const QSqlQuery &query)
{
    BindingHistoryRow row;
    row.id = query.value(0).toLongLong();
    row.seq = query.value(1).toLongLong();
    row.createdAt = query.value(2).toString();
    row.plate = query.value(3).toString();
    row.epc = query.value(4).toString();
    row.state = query.value(5).toString();
    row.stateAt = query.value(6).toString();
    row.reason = query.value(7).toString();
    row.attempts = query.value(8).toInt();
    return row;
}

// The first moment of a day, as text. The zero-padded fields make text order the same as time
// order, which the CreatedAt comparisons rely on.
QString dayStart(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

} // namespace

const QString HistoryStore::KeepDaysKey = QStringLiteral("HistoryKeepDays");

HistoryStore::HistoryStore(QSqlError *lastError)
    : m_lastError(lastError)
{ }

void HistoryStore::attach(const QSqlDatabase &db)
{
    m_db = db;
}

// True means the statement ran, even when its WHERE matched no row.
bool HistoryStore::exec(const QString &statement, const QVariantList &values)
{
    QSqlQuery query(m_db);
    return SqlStatement::run(query, statement, values, m_lastError);
}

namespace {
QVariant word(db::BindingState state)
{
    return db::storedWord(state);
}
} // namespace

bool HistoryStore::made(qint64 seq, const QString &plate, const QString &epc, const QString &createdAt)
{
    return exec(
        QStringLiteral("INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc, State, StateAt, Reason, "
                       "Attempts) VALUES (?, ?, ?, ?, ?, '', '', 0)"),
        {seq, createdAt, SqlStatement::text(plate), SqlStatement::text(epc),
            word(db::BindingState::Pending)});
}

bool HistoryStore::sent(qint64 seq)
{
    return exec(QStringLiteral("UPDATE BindingHistory SET State = ?, StateAt = ?, Reason = '', "
                               "Attempts = Attempts + 1 WHERE Seq = ?"),
        {word(db::BindingState::Sent), SqlStatement::now(), seq});
}

// A refusal counts as an attempt by itself, so attempted() is not called for the same try.
bool HistoryStore::refused(qint64 seq, const QString &reason)
{
    return exec(QStringLiteral("UPDATE BindingHistory SET State = ?, StateAt = ?, Reason = ?, "
                               "Attempts = Attempts + 1 WHERE Seq = ?"),
        {word(db::BindingState::Refused), SqlStatement::now(), SqlStatement::text(reason.left(kMaxReason)),
            seq});
}

bool HistoryStore::attempted(qint64 seq)
{
    return exec(QStringLiteral("UPDATE BindingHistory SET Attempts = Attempts + 1 WHERE Seq = ?"), {seq});
}

// The subquery leaves a binding alone once it is out of the outbox, so a sent or cleared row does
// not turn pending again. Attempts is kept and goes on counting.
bool HistoryStore::requeued(qint64 seq)
{
    return exec(QStringLiteral("UPDATE BindingHistory SET State = ?, StateAt = '', Reason = '' WHERE Seq = ? "
                               "AND Seq IN (SELECT Seq FROM BindingOutbox)"),
        {word(db::BindingState::Pending), seq});
}

// Rows are picked by the outbox's State, not by their own, which ties this call to the moment
// before the outbox is updated.
bool HistoryStore::requeuedRefused()
{
    return exec(QStringLiteral("UPDATE BindingHistory SET State = ?, StateAt = '', Reason = '' WHERE Seq IN "
                               "(SELECT Seq FROM BindingOutbox WHERE State = ?)"),
        {word(db::BindingState::Pending), word(db::BindingState::Refused)});
}

// Marks each row whose Seq is in the outbox, pending and refused alike, and leaves Attempts as it
// was.
bool HistoryStore::cleared(const QString &reason)
{
    return exec(QStringLiteral("UPDATE BindingHistory SET State = ?, StateAt = ?, Reason = ? WHERE Seq IN "
                               "(SELECT Seq FROM BindingOutbox)"),
        {word(db::BindingState::Cleared), SqlStatement::now(), SqlStatement::text(reason)});
}

QString HistoryStore::stateWord(const QString &state)
{
    const db::BindingState known = db::bindingStateOf(state);
    // A state the program does not know is shown as stored, so the row still says something.
    return known == db::BindingState::Unknown ? state : db::officeWord(known);
}

HistoryStore::Result HistoryStore::latest(int count, QVector<BindingHistoryRow> &rows)
{
    rows.clear();
    if (count < 1 || count > LatestMax)
        return Result::BadArgument;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!SqlStatement::run(query,
            QStringLiteral("SELECT ") % kColumns
                % QStringLiteral(" FROM BindingHistory ORDER BY Id DESC LIMIT ?"),
            {count}, m_lastError))
        return Result::Failed;
    while (query.next())
        rows << historyRow(query);
    return Result::Done;
}

HistoryStore::Result HistoryStore::forEach(
    const BindingHistoryFilter &filter, const std::function<void(const BindingHistoryRow &)> &visit)
{
    QString where;
    QVariantList values;
    // Appends a condition and its value together: placeholders are bound by position, so both must
    // keep the same order.
    auto add = [&](const QString &condition, const QVariant &value) {
        where += QStringLiteral(" AND ") + condition;
        values << value;
    };
    if (filter.since.isValid())
        add(QStringLiteral("CreatedAt >= ?"), dayStart(filter.since));
    // The upper bound is the start of the following day: until 2024-03-05 gives CreatedAt <
    // 2024-03-06 00:00:00, which takes in the whole of the 5th.
    if (filter.until.isValid())
        add(QStringLiteral("CreatedAt < ?"), dayStart(filter.until.addDays(1)));
    if (!filter.plate.isEmpty())
        add(QStringLiteral("CarPlnum = ?"), filter.plate);
    if (!filter.epc.isEmpty())
        add(QStringLiteral("Epc = ?"), filter.epc);
    // Each chunk starts behind the last row of the one before. Id breaks ties: after a row of
    // 10:00:00 with Id 7, a row of the same second with Id 8 still comes, and Id 7 does not come
    // twice.
    const QString statement = QStringLiteral("SELECT ") % kColumns
        % QStringLiteral(" FROM BindingHistory WHERE (CreatedAt, Id) > (?, ?)") % where
        % QStringLiteral(" ORDER BY CreatedAt, Id LIMIT ?");
    // Read in chunks, each a short read of its own: a long export never holds the station's bind back
    // from its commit for longer than one chunk takes.
    QString afterTime(QLatin1String(""));
    qint64 afterId = 0;
    QVector<BindingHistoryRow> chunk;
    // A chunk shorter than kChunkRows is the last. With 4000 matching rows three reads run: two
    // full ones and an empty one that ends the loop.
    do {
        chunk.clear();
        {
            QSqlQuery query(m_db);
            query.setForwardOnly(true);
            if (!SqlStatement::run(query, statement,
                    QVariantList {afterTime, afterId} + values + QVariantList {kChunkRows}, m_lastError))
                return Result::Failed;
            while (query.next())
                chunk << historyRow(query);
            // next() returns false at the end and on an error alike; only lastError() tells them
            // apart.
            if (query.lastError().isValid()) {
                *m_lastError = query.lastError();
                return Result::Failed;
            }
        }
        // The query is closed by now, so a slow visit holds no read open. When a later chunk
        // fails, the rows of the earlier ones have already been visited.
        for (const BindingHistoryRow &row : qAsConst(chunk))
            visit(row);
        if (!chunk.isEmpty()) {
            afterTime = chunk.constLast().createdAt;
            afterId = chunk.constLast().id;
        }
    } while (chunk.size() == kChunkRows);
    return Result::Done;
}

HistoryStore::Result HistoryStore::removeOlderThan(int days, int *removed)
{
    if (days < 1)
        return Result::BadArgument;
    // Counts whole days: with days = 1 on 10 May the cutoff is 9 May 00:00:00, so yesterday's rows
    // stay.
    const QString cutoff = dayStart(QDate::currentDate().addDays(-days));
    int count = 0;
    const bool ok = WriteTransaction::run(m_db, m_lastError, [&] {
        QSqlQuery query(m_db);
        if (!SqlStatement::run(query,
                QStringLiteral("DELETE FROM BindingHistory WHERE CreatedAt < ? "
                               "AND Seq NOT IN (SELECT Seq FROM BindingOutbox)"),
                {cutoff}, m_lastError))
            return false;
        count = query.numRowsAffected();
        return true;
    });
    if (!ok)
        return Result::Failed;
    // Written only once the transaction has succeeded; after a failure *removed keeps its old
    // value.
    if (removed)
        *removed = count;
    return Result::Done;
}

int HistoryStore::keepDays(const QString &value)
{
    return SettingRules::days(KeepDaysKey, value);
}
