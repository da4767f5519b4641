#ifndef HISTORYSTORE_H
#define HISTORYSTORE_H

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <functional>

#include "BindingHistoryFilter.h"
#include "BindingHistoryRow.h"

// The record of every binding the station made (BindingHistory). Its rows are written only inside
// the transactions of the bind and of the outbox's changes, so the outbox and the history always tell
// the same; the reads and the pruning stand alone.
class HistoryStore
{
public:
    enum class Result {
        Done,
        Failed,      // a statement failed, nothing changed; the owner's lastError says why
        BadArgument, // a count or a number of days out of range: nothing executed
    };

    static constexpr int DefaultKeepDays = 180;
    // Setting of the days a row is kept; values outside 1..KeepDaysMax mean DefaultKeepDays.
    static const QString KeepDaysKey;
    static constexpr int KeepDaysMax = 36500;
    // A read of the latest rows returns at most this many.
    static constexpr int LatestMax = 1000;

    // Errors go to *lastError, the owner's.
    explicit HistoryStore(QSqlError *lastError);

    void attach(const QSqlDatabase &db);

    // The `count` rows made last, newest first; BadArgument for a count outside 1..LatestMax.
    Result latest(int count, QVector<BindingHistoryRow> &rows);
    // The rows `filter` lets through, oldest first, handed over one at a time.
    Result forEach(
        const BindingHistoryFilter &filter, const std::function<void(const BindingHistoryRow &)> &visit);
    // Removes the rows made more than `days` days before today; rows still in the outbox stay.
    // BadArgument for days below 1; *removed the number of rows removed.
    Result removeOlderThan(int days, int *removed = nullptr);
    // The days of the KeepDaysKey setting `value`, or DefaultKeepDays.
    static int keepDays(const QString &value);
    // A row's state in the office's words (待发送, 已发送, 被拒绝, 已清除); an unknown one as it is.
    static QString stateWord(const QString &state);

    // Statements for the outbox's transactions; each returns false with the error in *lastError.
    bool made(qint64 seq, const QString &plate, const QString &epc, const QString &createdAt);
    bool sent(qint64 seq);
    bool refused(qint64 seq, const QString &reason);
    bool attempted(qint64 seq);
    bool requeued(qint64 seq);
    bool requeuedRefused();
    bool cleared(const QString &reason);

private:
    bool exec(const QString &statement, const QVariantList &values);

    QSqlDatabase m_db;
    QSqlError *m_lastError;
};

#endif // HISTORYSTORE_H
