#include "StationCore.h"

#include "ComChange.h"
#include "DatabaseLogGuard.h"
#include "DatabaseWorker.h"
#include "FileWatch.h"
#include "HistoryDayWatch.h"
#include "OutboxSender.h"
#include "ReadEPCControl.h"
#include "ReaderThread.h"
#include "RecentHistory.h"
#include "SqliteAssistant.h"
#include "TCPSocketHelper.h"

#include <QDebug>
#include <QEventLoop>
#include <QPointer>

namespace station {

StationCore::StationCore(SqliteAssistant *database, const LinkTimings &timings, QObject *parent)
    : QObject(parent)
    , m_readerThread(new ReaderThread)
    , m_reader(m_readerThread->reader())
    , m_link(new TCPSocketHelper(TCPSocketHelper::Role::Station, timings, nullptr))
{
    connect(m_reader, &ReadEPCControl::SendRFIDStatus, this, [this](bool open) {
        m_readerOpen = open;
        // A serial port that appears may be the reader coming back: it is tried without waiting for
        // the next retry. The ports are watched only while the reader is away: with its reader open,
        // an idle station does no work for them.
        if (open)
            ComChange::getInstance()->unwatch(this);
        else
            ComChange::getInstance()->watch(this);
        emit readerChanged(open);
    });
    connect(m_reader, &ReadEPCControl::cardRead, this, [this](int card) {
        m_lastCard = card;
        emit cardRead(card);
    });
    ReadEPCControl *reader = m_reader;
    connect(ComChange::getInstance(), &ComChange::comStatus, reader, [reader](const QString &, bool flag) {
        if (flag)
            reader->portArrived();
    });
    connect(m_link, &TCPSocketHelper::phaseChanged, this, &StationCore::serverChanged);
    connect(m_link, &TCPSocketHelper::ReturnBindingStatus, this, &StationCore::bindingAnswered);
    if (!database) {
        m_recent = new RecentHistory(nullptr, this);
        return;
    }
    // Bindings left from the last run go as soon as the server is there. The same file, read-only
    // when the given connection is, and the same wait for another program's lock.
    m_worker = new DatabaseWorker(database->databaseName(), this);
    m_worker->setReadOnly(database->isReadOnly());
    m_worker->setBusyTimeout(database->busyTimeout());
    m_worker->start();
    m_recent = new RecentHistory(m_worker, this);
    m_sender = new OutboxSender(m_link, m_worker, timings, this);
    connect(m_sender, &OutboxSender::statsChanged, this, &StationCore::outboxChanged);
    // Every change the sender makes to the outbox (and so to the history) is read into the list.
    connect(m_sender, &OutboxSender::statsChanged, m_recent, &RecentHistory::refresh);
    connect(m_sender, &OutboxSender::SendRefusedToWindow, this, &StationCore::bindingRefused);
    connect(m_sender, &OutboxSender::writeFaultChanged, this, [this](const QString &cause) {
        m_writeFault = cause;
        emit writeFaultChanged(cause);
    });
    if (!database->isReadOnly()) {
        m_logGuard = new DatabaseLogGuard(database, m_worker, FileWatch::DefaultIntervalMs, this);
        connect(m_logGuard, &DatabaseLogGuard::recovered, this, &StationCore::databaseLogRecovered);
    }
    // The start has pruned the history; from now on each day change does.
    m_historyDay = new HistoryDayWatch(this);
    connect(m_historyDay, &HistoryDayWatch::dayChanged, this, &StationCore::pruneHistory);
}

StationCore::~StationCore()
{
    delete m_readerThread;
    // The sender watches the link: it goes first, handing what the server took to the worker, which
    // writes it before it stops.
    delete m_sender;
    delete m_logGuard;
    delete m_worker;
    delete m_link;
}

void StationCore::setStationCode(const QByteArray &code)
{
    m_link->setStationCode(code);
}

void StationCore::setReplySignatureChecked(bool checked)
{
    m_link->setReplySignatureChecked(checked);
}

void StationCore::openReader(const QString &comName, long baudRate)
{
    // Queued: the port lives on the reader's thread, and this thread never waits for it.
    ReadEPCControl *reader = m_reader;
    if (m_readerStarted) {
        QMetaObject::invokeMethod(
            reader, [reader, comName, baudRate] { reader->reopen(comName, baudRate); }, Qt::QueuedConnection);
        return;
    }
    m_readerStarted = true;
    QMetaObject::invokeMethod(
        reader,
        [reader, comName, baudRate] {
            qDebug() << "串口启动";
            reader->setComm(comName, baudRate);
        },
        Qt::QueuedConnection);
}

void StationCore::connectServer(const QString &host, long port)
{
    m_link->openTCPSocket(host, port);
}

namespace {
// Without a database: the failure answered from the event loop, as the worker answers.
template<typename Done, typename... Args> void answerLater(QObject *context, Done done, Args... args)
{
    if (!context || !done)
        return;
    QMetaObject::invokeMethod(
        context, [done, args...] { done(args...); }, Qt::QueuedConnection);
}

template<typename Done, typename... Args> void refuse(QObject *context, Done done, Args... args)
{
    answerLater(context, std::move(done), -1L, args...);
}
} // namespace

void StationCore::bind(const QString &plate, const QString &card, QObject *context, BindDone done)
{
    if (!m_worker)
        return refuse(context, done, qint64(0), QString());
    // Answered to the asker first, then the list is read again: the asker's confirmation of the new
    // binding is in place when the list shows it.
    QPointer<QObject> asker(context);
    m_worker->bind(plate, card, this, [this, asker, done](long status, qint64 seq, const QString &cause) {
        if (asker && done)
            done(status, seq, cause);
        if (status == 0)
            m_recent->refresh();
    });
}

void StationCore::resend(qint64 seq, QObject *context, ResendDone done)
{
    if (!m_worker)
        return refuse(context, done, 0, QString());
    QPointer<QObject> asker(context);
    m_worker->requeue(seq, this, [this, asker, done](long status, int changed, const QString &cause) {
        if (asker && done)
            done(status, changed, cause);
        if (status == 0)
            m_recent->refresh();
    });
}

void StationCore::saveSettings(const QVector<QPair<QString, QString>> &pairs, QObject *context, SaveDone done)
{
    if (!m_worker)
        return refuse(context, done, QString());
    m_worker->saveSettings(pairs, context, std::move(done));
}

void StationCore::readSettings(const QStringList &keys, QObject *context, SettingsDone done)
{
    if (!m_worker)
        return answerLater(context, std::move(done), db::SettingsRead());
    m_worker->readSettings(keys, context, std::move(done));
}

void StationCore::lookupBinding(const QString &plate, const QString &card, QObject *context, LookupDone done)
{
    if (!m_worker)
        return answerLater(context, std::move(done), db::BindingLookup());
    m_worker->lookupBinding(plate, card, context, std::move(done));
}

void StationCore::pruneHistory()
{
    if (!m_worker)
        return;
    m_historyDay->restart();
    m_worker->pruneHistory(this, [this](long, int, const QString &) {
        // A list of the history may show rows the pruning took away.
        m_recent->refresh();
        emit historyPruned();
    });
}

BindingOutboxStats StationCore::outboxStats() const
{
    return m_sender ? m_sender->stats() : BindingOutboxStats();
}

BindingOutboxStats StationCore::outboxStatsNow()
{
    if (!m_worker)
        return outboxStats();
    // Read by the worker; the caller waits for it as for an answer, the event loop turning.
    BindingOutboxStats stats;
    bool read = false;
    QEventLoop wait;
    m_worker->outboxStats(&wait, [&](long status, const BindingOutboxStats &now) {
        read = status == 0;
        stats = now;
        wait.quit();
    });
    wait.exec();
    if (!read)
        return outboxStats();
    if (m_sender)
        m_sender->refreshStats();
    return stats;
}

bool StationCore::outboxTroubled() const
{
    return m_sender && m_sender->headTroubled();
}

} // namespace station
