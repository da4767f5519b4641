/*
 * Queues database requests to a thread of their own and posts each answer back to the thread that
 * owns the worker. A public request wraps its work in a job for call(), which runs it on m_context
 * in the worker thread; the job returns a reply closure, and deliver() posts that back here.
 * Writes pass commitDurable() between statement and answer, so a commit held in a lost log is not
 * reported as saved. The jobs run one after another, so m_db, m_notice and the log's identity need
 * no lock. The setters write plain fields without one and belong before start(). stop() queues the
 * close behind earlier requests and then waits.
 */
#include "DatabaseWorker.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <QSqlDatabase>

#include "DatabaseCheck.h"
#include "FileIdentity.h"
#include "SqlStatement.h"
#include "SqliteAssistant.h"

namespace {

// The cause given when a request cannot run, and causeOf()'s last resort when a failure left
// neither a notice nor a valid error.
const QString kClosed = QStringLiteral("数据库未打开");

} // namespace

// Qt's connection names are shared by the whole process; the object's address keeps two living
// workers from taking over each other's connection.
DatabaseWorker::DatabaseWorker(const QString &fileName, QObject *parent)
    : QObject(parent)
    , m_fileName(fileName)
    , m_connectionName(QStringLiteral("db_worker_%1").arg(reinterpret_cast<quintptr>(this)))
    , m_context(std::make_unique<QObject>())
{
    // Qt can carry a custom type through a queued signal only once it is registered.
    qRegisterMetaType<BindingOutboxRow>();
    qRegisterMetaType<BindingOutboxStats>();
    qRegisterMetaType<BindingHistoryRow>();
    qRegisterMetaType<QVector<BindingOutboxRow>>();
    qRegisterMetaType<QVector<BindingHistoryRow>>();
    m_thread.setObjectName(QStringLiteral("database"));
    // Qt does not move an object that has a parent, so the context is held by the unique_ptr and
    // not as a child of the worker.
    m_context->moveToThread(&m_thread);
    // Ahead of every request; it runs once the thread is started. The settings made before start()
    // are read then.
    QMetaObject::invokeMethod(
        m_context.get(), [this] { open(); }, Qt::QueuedConnection);
}

DatabaseWorker::~DatabaseWorker()
{
    // The queued jobs capture `this`, so the thread must have ended before the members go.
    stop();
}

void DatabaseWorker::setBusyTimeout(int ms)
{
    m_busyTimeoutMs = qMax(ms, 0);
}

void DatabaseWorker::setConnectionName(const QString &name)
{
    m_connectionName = name;
}

void DatabaseWorker::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

bool DatabaseWorker::isRunning() const
{
    // Tells of the thread's life, not the connection's: it is true even when the open failed, and
    // turns false as soon as stop() begins to wait.
    return m_started && !m_stopped;
}

void DatabaseWorker::start()
{
    // m_started is not reset by stop(), so a stopped worker cannot be started again.
    if (m_started)
        return;
    m_started = true;
    m_thread.start();
}

void DatabaseWorker::open()
{
    const long status = openConnection();
    // Worked out before posting, because it reads m_db and m_notice, which belong to this thread.
    const QString cause = causeOf(status);
    deliver([=] { emit SendOpened(status, cause); });
}

long DatabaseWorker::openConnection()
{
    // Made here and not in the constructor, since Qt allows a database connection to be used only
    // in the thread that created it. The pointer is overwritten without a delete, so m_db must be
    // null on entry: reopen() calls close() first.
    m_db = new SqliteAssistant();
    m_db->setDatabaseName(m_fileName);
    m_db->setConnectionName(m_connectionName);
    m_db->setBusyTimeout(m_busyTimeoutMs);
    m_db->setReadOnly(m_readOnly);
    // A later notice replaces an earlier one; causeOf() prefers this text to the bare SQL error.
    m_db->setNotifier([this](SqliteAssistant::Notice, const QString &text) { m_notice = text; });
    m_notice.clear();
    const long status = m_db->connectSql();
    // Failing to get the write-ahead log is logged but leaves the status at 0: the connection is
    // open and requests go on.
    if (status == 0 && !m_readOnly && m_db->useWriteAheadLog() != 0)
        qDebug().noquote() << SqlStatement::now()
                           << "database worker: no write-ahead log:" << m_db->lastError().text();
    // Taken after the switch to the log, so that it names the file this connection writes to.
    // Resetting the flag lets each newly opened connection report a loss once.
    m_walSeen = FileIdentity::of(m_fileName + QStringLiteral("-wal"));
    m_walLostTold = false;
    return status;
}

// Called by a write job after its statement and before causeOf(), because it may set the notice.
// False means that a write which succeeded must be answered as failed. A write that failed already
// gives true: nothing is left to secure, and the caller's own status stands.
bool DatabaseWorker::commitDurable(long status)
{
    if (m_readOnly)
        return true;
    if (status != 0) {
        // A full disk: what the log holds goes into the file and the log is cut back, so the room
        // it took is there for the next try (SQLITE_FULL, extended codes included).
        const QSqlError failure = m_db->lastError();
        // The low byte of an SQLite code is its primary code. A unique violation, 2067, gives 19
        // and returns here; 13 goes on to the checkpoint. The error was copied first because
        // checkpoint() may replace lastError().
        if ((failure.nativeErrorCode().toInt() & 0xff) != 13)
            return true;
        // The failure's cause, not the checkpoint's, is the answer.
        if (m_notice.isEmpty())
            m_notice = DatabaseCheck::causeOf(failure);
        if (m_db->checkpoint() != 0)
            qDebug().noquote() << SqlStatement::now() << "database worker: checkpoint after a full disk:"
                               << m_db->lastError().text();
        return true;
    }
    const QByteArray wal = FileIdentity::of(m_fileName + QStringLiteral("-wal"));
    // No log was seen at the open, so the first one found after a write is taken as the
    // connection's own. If there is still none, both values are empty, compare equal below, and
    // the commit stands.
    if (m_walSeen.isEmpty())
        m_walSeen = wal;
    if (wal == m_walSeen)
        return true;
    // The commit went to a log nobody can find after this process: into the file with it now.
    const bool durable = m_db->checkpoint() == 0;
    // Only the telling happens once. m_walSeen keeps the old identity, so each later successful
    // write differs again and is checkpointed too, until openConnection() records the new log.
    if (!m_walLostTold) {
        m_walLostTold = true;
        qWarning().noquote() << SqlStatement::now()
                             << "database worker:" << m_fileName + QStringLiteral("-wal")
                             << "was removed or replaced; commits are checkpointed into the file";
        deliver([this] { emit SendLogFileLost(); });
    }
    if (!durable) {
        // The caller now turns its status into -1, and causeOf() picks up this text as the reason.
        m_notice = QStringLiteral("数据库日志文件被删除,未能保存");
        qWarning().noquote() << SqlStatement::now()
                             << "database worker: checkpoint after the log's loss failed:"
                             << m_db->lastError().text();
    }
    return durable;
}

void DatabaseWorker::close()
{
    if (!m_db)
        return;
    // The checkpoint needs the connection still open, so it comes before the delete. Its failure
    // is only logged and does not stop the close.
    if (!m_readOnly && m_db->connection().isOpen() && m_db->checkpoint() != 0)
        qDebug().noquote() << SqlStatement::now()
                           << "database worker: checkpoint at close:" << m_db->lastError().text();
    delete m_db;
    // Null makes call() answer later requests as closed, and lets openConnection() build a new
    // assistant.
    m_db = nullptr;
}

void DatabaseWorker::stop()
{
    if (m_stopped)
        return;
    // A worker never started may still hold queued requests. Waiting on a thread that is not
    // running returns at once, so it is started here to carry them out.
    if (!m_started)
        start();
    // Set before the close is queued: from here on call() refuses new requests, so none can land
    // behind the close and be lost.
    m_stopped = true;
    // Behind every request made so far: they all run to their end first.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            close();
            m_thread.quit();
        },
        Qt::QueuedConnection);
    // Blocks the owner's thread. The jobs cannot deadlock with it, as they post their answers
    // without waiting; those answers run once the owner's event loop goes on.
    m_thread.wait();
}

void DatabaseWorker::deliver(const std::function<void()> &result)
{
    // Posted to this object, in its thread: in order, never into the middle of a caller's request, and
    // dropped with the object, so no result reaches a receiver after the worker is gone.
    QMetaObject::invokeMethod(this, result, Qt::QueuedConnection);
}

// Must run in the same job as the failed statement, before another statement replaces the error.
// The notice comes first, being the text meant for the operator.
QString DatabaseWorker::causeOf(long status)
{
    if (status == 0)
        return QString();
    if (!m_notice.isEmpty())
        return m_notice;
    if (!m_db)
        return kClosed;
    const QSqlError error = m_db->lastError();
    return error.isValid() ? DatabaseCheck::causeOf(error) : kClosed;
}

void DatabaseWorker::call(QObject *context, const std::function<std::function<void()>()> &job,
    const std::function<void()> &closed, bool needsOpen)
{
    ++m_requests;
    // Made here and looked at only here: the context may go while the job runs in the other thread.
    const auto guard = std::make_shared<QPointer<QObject>>(context);
    // Copying this closure between threads copies the shared_ptr and leaves the QPointer itself
    // alone. With a null context the test fails, so the job runs but nobody is answered.
    const auto answer = [guard](const std::function<void()> &reply) {
        if (*guard)
            reply();
    };
    if (m_stopped) {
        // Posted even though this is already the owner's thread, so that `done` never runs inside
        // the request that passed it.
        deliver([answer, closed] { answer(closed); });
        return;
    }
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, job, closed, needsOpen, answer] {
            // Keeps causeOf() from explaining this request's failure with an earlier one's text.
            m_notice.clear();
            // Tested when the job runs, not when it was asked for: a reopen() queued ahead may
            // have changed the connection.
            if (needsOpen && (!m_db || !m_db->connection().isOpen())) {
                deliver([answer, closed] { answer(closed); });
                return;
            }
            // The job does all work on m_db here; the reply runs in the other thread and may use
            // only what it captured by value.
            const std::function<void()> reply = job();
            deliver([answer, reply] { answer(reply); });
        },
        Qt::QueuedConnection);
}

void DatabaseWorker::counted(
    QObject *context, Counted done, const std::function<long(int *)> &write, bool wakesSender)
{
    call(
        context,
        [this, done, write, wakesSender] {
            int count = 0;
            long status = write(&count);
            // Never "saved" for a write that a crash would lose.
            if (!commitDurable(status))
                status = -1;
            // The writers set the count before their outcome is known. markAttempt() puts in 1; if
            // its statement fails, or the commit cannot be made durable, the asker gets 0.
            if (status != 0)
                count = 0;
            const QString cause = causeOf(status);
            // Whether or not the asker is still there.
            if (wakesSender && status == 0 && count > 0)
                deliver([this] { emit outboxAppended(); });
            return std::function<void()>([done, status, count, cause] { done(status, count, cause); });
        },
        [done] { done(-1, 0, kClosed); });
}

// Needs m_db to exist. All or nothing: if the second of three keys fails, the first one's value is
// dropped as well and the status is -1.
db::SettingsRead DatabaseWorker::settingsOf(const QStringList &keys)
{
    db::SettingsRead read;
    read.status = 0;
    for (const QString &key : keys) {
        const QString value = m_db->Select_SystemConfigInfo(key);
        // The select returns just a string, so only the error tells a failed read from an empty
        // value.
        if (m_db->lastError().isValid()) {
            read.status = -1;
            read.cause = DatabaseCheck::causeOf(m_db->lastError());
            read.values.clear();
            break;
        }
        // An empty answer is a missing row or an empty value: both read as empty.
        if (!value.isEmpty())
            read.values.insert(key, value);
    }
    return read;
}

void DatabaseWorker::bind(const QString &plate, const QString &card, QObject *context,
    std::function<void(long, qint64, const QString &)> done)
{
    call(
        context,
        [this, plate, card, done] {
            qint64 seq = 0;
            long status = m_db->Insert_CarIDConfigInfoAndBindingOutbox(plate, card, &seq);
            // Never "saved" for a bind that a crash would lose.
            if (!commitDurable(status))
                status = -1;
            // The insert may have filled in a number before commitDurable() refused the write; a
            // failure is answered with 0.
            if (status != 0)
                seq = 0;
            const QString cause = causeOf(status);
            // The sender is woken whether or not the asker is still there.
            if (status == 0)
                deliver([this] { emit outboxAppended(); });
            return std::function<void()>([done, status, seq, cause] { done(status, seq, cause); });
        },
        [done] { done(-1, 0, kClosed); });
}

void DatabaseWorker::saveSettings(const QVector<QPair<QString, QString>> &pairs, QObject *context, Done done)
{
    call(
        context,
        [this, pairs, done] {
            long status = m_db->Insert_SystemConfigInfos(pairs);
            if (!commitDurable(status))
                status = -1;
            const QString cause = causeOf(status);
            return std::function<void()>([done, status, cause] { done(status, cause); });
        },
        [done] { done(-1, kClosed); });
}

void DatabaseWorker::readSettings(
    const QStringList &keys, QObject *context, std::function<void(const db::SettingsRead &)> done)
{
    call(
        context,
        [this, keys, done] {
            const db::SettingsRead read = settingsOf(keys);
            return std::function<void()>([done, read] { done(read); });
        },
        [done] {
            db::SettingsRead read;
            read.cause = kClosed;
            done(read);
        });
}

void DatabaseWorker::lookupBinding(const QString &plate, const QString &card, QObject *context,
    std::function<void(const db::BindingLookup &)> done)
{
    call(
        context,
        [this, plate, card, done] {
            db::BindingLookup lookup;
            lookup.plateCard = m_db->Select_CarIDConfigInfoEpc(plate);
            // The second read is skipped after a failure, so its success cannot wipe the first
            // one's error before it is looked at below.
            if (!m_db->lastError().isValid())
                lookup.cardPlates = m_db->Select_CarIDConfigInfoPlates(card);
            const QSqlError error = m_db->lastError();
            lookup.status = error.isValid() ? -1 : 0;
            if (error.isValid()) {
                qDebug().noquote() << "reading the binding of" << plate << "failed:" << error.text();
                lookup.cause = DatabaseCheck::causeOf(error);
            }
            return std::function<void()>([done, lookup] { done(lookup); });
        },
        [done] {
            db::BindingLookup lookup;
            lookup.cause = kClosed;
            done(lookup);
        });
}

void DatabaseWorker::nextPending(qint64 afterSeq, int count, QObject *context,
    std::function<void(long, const QVector<BindingOutboxRow> &)> done)
{
    call(
        context,
        [this, afterSeq, count, done] {
            QVector<BindingOutboxRow> rows;
            // A plain read: there is no commit to secure, so it goes through call() and not
            // counted().
            const long status = m_db->Select_BindingOutboxAfter(afterSeq, count, rows);
            return std::function<void()>([done, status, rows] { done(status, rows); });
        },
        [done] { done(-1, {}); });
}

void DatabaseWorker::markTaken(const QList<qint64> &seqs, QObject *context, Counted done)
{
    // On success the count is the size of the list, not the rows found: three numbers give 3.
    counted(context, std::move(done), [this, seqs](int *count) {
        *count = seqs.size();
        return m_db->Delete_BindingOutbox(seqs);
    });
}

void DatabaseWorker::markAttempt(qint64 seq, const QString &error, QObject *context, Counted done)
{
    counted(context, std::move(done), [this, seq, error](int *count) {
        *count = 1;
        return m_db->Update_BindingOutboxAttempt(seq, error);
    });
}

void DatabaseWorker::markRefused(qint64 seq, const QString &error, QObject *context, Counted done)
{
    counted(context, std::move(done), [this, seq, error](int *count) {
        *count = 1;
        return m_db->Update_BindingOutboxRefused(seq, error);
    });
}

void DatabaseWorker::requeue(qint64 seq, QObject *context, Counted done)
{
    // The count comes from the assistant here. With 0, the row being gone, counted() leaves the
    // sender asleep although the status is 0.
    counted(
        context, std::move(done),
        [this, seq](int *count) { return m_db->Update_BindingOutboxRequeue(seq, count); }, true);
}

void DatabaseWorker::outboxStats(QObject *context, std::function<void(long, const BindingOutboxStats &)> done)
{
    call(
        context,
        [this, done] {
            BindingOutboxStats stats;
            const long status = m_db->Select_BindingOutboxStats(stats);
            return std::function<void()>([done, status, stats] { done(status, stats); });
        },
        [done] { done(-1, BindingOutboxStats()); });
}

void DatabaseWorker::latestHistory(int count, QObject *context,
    std::function<void(long, const QVector<BindingHistoryRow> &, const QString &)> done)
{
    call(
        context,
        [this, count, done] {
            QVector<BindingHistoryRow> rows;
            const long status = m_db->Select_BindingHistoryLatest(count, rows);
            // Taken in the job, since the reply runs where m_notice and m_db must not be touched.
            const QString cause = causeOf(status);
            return std::function<void()>([done, status, rows, cause] { done(status, rows, cause); });
        },
        [done] { done(-1, {}, kClosed); });
}

void DatabaseWorker::pruneHistory(QObject *context, Counted done)
{
    counted(
        context, std::move(done), [this](int *count) { return m_db->Delete_BindingHistoryExpired(count); });
}

void DatabaseWorker::checkAtStart(int lockWaitMs, const QStringList &keys, QObject *context,
    std::function<void(const db::StartReport &)> done)
{
    call(
        context,
        [this, lockWaitMs, keys, done] {
            db::StartReport report;
            // The check takes the assistant by reference, so there has to be one even without a
            // connection.
            if (!m_db) {
                m_db = new SqliteAssistant();
                m_db->setDatabaseName(m_fileName);
            }
            // Here the wait between tries holds up this thread only.
            report.check = DatabaseCheck::run(*m_db, lockWaitMs);
            // When the check fails, nothing is pruned and no settings are read. A prune that fails
            // does not keep the settings from being read.
            if (report.check->ok()) {
                report.newerSchema = m_db->isNewerSchema();
                // The history past its keeping time goes before the window shows it.
                if (!m_readOnly && !report.newerSchema)
                    m_db->Delete_BindingHistoryExpired(&report.pruned);
                report.settings = settingsOf(keys);
            }
            return std::function<void()>([done, report] { done(report); });
        },
        [done] { done(db::StartReport()); }, false);
}

void DatabaseWorker::reopen(QObject *context, Done done)
{
    // On a connection that is not open too.
    call(
        context,
        [this, done] {
            // Closing first checkpoints what the old connection can still read of its log, and
            // leaves m_db null as openConnection() needs. Requests queued behind this one run on
            // the new connection, or are answered as closed if it did not open.
            close();
            const long status = openConnection();
            const QString cause = causeOf(status);
            return std::function<void()>([done, status, cause] { done(status, cause); });
        },
        [done] { done(-1, kClosed); }, false);
}
