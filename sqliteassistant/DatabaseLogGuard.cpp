#include "DatabaseLogGuard.h"

#include "AppLog.h"
#include "DatabaseWorker.h"
#include "FileWatch.h"
#include "SqliteAssistant.h"

#include <QDebug>

DatabaseLogGuard::DatabaseLogGuard(
    SqliteAssistant *window, DatabaseWorker *worker, int intervalMs, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_worker(worker)
    , m_watch(new FileWatch(window->databaseName() + QStringLiteral("-wal"), intervalMs, this))
{
    connect(m_watch, &FileWatch::replaced, this, &DatabaseLogGuard::recover);
    // A bind may notice first.
    connect(m_worker, &DatabaseWorker::SendLogFileLost, this, &DatabaseLogGuard::recover);
    // The log is made when the worker's connection is open: watched from then on.
    connect(m_worker, &DatabaseWorker::SendOpened, this, [this] { m_watch->rearm(); });
}

void DatabaseLogGuard::onReopened(long status, const QString &cause)
{
    const bool workerOk = status == 0;
    if (!workerOk)
        qWarning().noquote() << AppLog::stamp()
                             << "database: the worker's connection did not open again:" << cause;
    // Opened again only where it was open: the station's GUI thread keeps none.
    const bool windowOk = !m_windowWasOpen || m_window->connectSql() == 0;
    m_watch->rearm();
    m_recovering = false;
    qWarning().noquote() << AppLog::stamp() << "database: opened again with a new write-ahead log"
                         << (workerOk && windowOk ? "" : "(failed)");
    emit recovered(workerOk && windowOk);
}

void DatabaseLogGuard::recover()
{
    if (m_recovering || m_window->isReadOnly())
        return;
    m_recovering = true;
    qWarning().noquote()
        << AppLog::stamp() << "database:" << m_watch->path()
        << "was removed or replaced: checkpoint through the open connections, then open again";
    // What this connection can still read of the lost log goes into the file before it closes; the
    // worker does the same with its own before it reopens, once this one is closed.
    m_windowWasOpen = m_window->connection().isOpen();
    if (m_windowWasOpen && m_window->checkpoint() != 0)
        qWarning().noquote() << AppLog::stamp() << "database: checkpoint:" << m_window->lastError().text();
    m_window->closeConnection();
    m_worker->reopen(this, [this](long status, const QString &cause) { onReopened(status, cause); });
}
