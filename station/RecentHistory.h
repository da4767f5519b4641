#ifndef RECENTHISTORY_H
#define RECENTHISTORY_H

#include "BindingHistoryRow.h"

#include <QObject>
#include <QString>
#include <QVector>

class DatabaseWorker;
class QTimer;

namespace station {

class RecentBindingsModel;

// The last bindings made at the station, as the model the pages show, read through the database
// worker: again after each change the station makes or is told of, one read at a time, and every
// PollMs while a binding shown or followed waits for the server, because a technician's
// `stationdb outbox requeue` or `clear` in another process is announced by nothing. A failed read
// leaves the rows as they were and is tried again after PollMs.
class RecentHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollMs = 1000;

    // Without a worker the model stays empty and nothing is read.
    explicit RecentHistory(DatabaseWorker *worker, QObject *parent = nullptr);

    RecentBindingsModel *model() const { return m_model; }

    // Reads the history now; asked while a read is on its way, it reads once more after that one, so
    // a burst of changes costs one read more, not one each.
    void refresh();
    // How many of the newest rows a view shows: a waiting binding among them keeps the reads going.
    // None before a view says.
    void setShownRows(int count);
    // The binding whose outcome a view waits for (0: none); read until it is sent or refused.
    void follow(qint64 seq);
    // The next read is due by the poll.
    bool isPolling() const;

signals:
    // A read was answered: the model has its rows (ok), or keeps those it had.
    void historyRead(bool ok);

private:
    void onRead(long status, const QVector<BindingHistoryRow> &rows, const QString &cause);
    bool waiting() const;

    DatabaseWorker *m_worker;
    RecentBindingsModel *m_model;
    QTimer *m_poll;
    int m_shownRows = 0;
    qint64 m_followed = 0;
    bool m_readFailed = false;
    // A read the worker has not answered yet, and whether the list was asked for again meanwhile.
    bool m_reading = false;
    bool m_again = false;
};

} // namespace station

#endif // RECENTHISTORY_H
