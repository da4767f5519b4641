#ifndef DATABASELOGGUARD_H
#define DATABASELOGGUARD_H

#include <QObject>
#include <QString>

class DatabaseWorker;
class FileWatch;
class SqliteAssistant;

// The write-ahead log beside KV_DATA, removed or replaced while the station runs (a clean-up by
// hand, a sync tool), holds commits that only the open connections can still read: a crash would
// lose them. The guard checkpoints them into KV_DATA through the open connection at once, closes
// both connections and opens them again with a new log, and says so. The worker itself makes each
// commit durable before it answers until then.
class DatabaseLogGuard : public QObject
{
    Q_OBJECT

public:
    // The window's database object (its connection, where one is open) and the worker's, on the
    // same file.
    DatabaseLogGuard(
        SqliteAssistant *window, DatabaseWorker *worker, int intervalMs, QObject *parent = nullptr);

    bool isRecovering() const { return m_recovering; }

signals:
    // Both connections are open again (ok), or one of them is not.
    void recovered(bool ok);

private:
    void recover();
    void onReopened(long status, const QString &cause);

    SqliteAssistant *m_window;
    DatabaseWorker *m_worker;
    FileWatch *m_watch;
    bool m_recovering = false;
    bool m_windowWasOpen = false;
};

#endif // DATABASELOGGUARD_H
