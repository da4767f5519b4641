#ifndef STATIONCORE_H
#define STATIONCORE_H

#include "BindingOutboxStats.h"
#include "DatabaseAnswers.h"
#include "LinkTimings.h"
#include "TCPSocketHelper.h"

#include <QByteArray>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class DatabaseLogGuard;
class DatabaseWorker;
class ReadEPCControl;
class ReaderThread;
class SqliteAssistant;

namespace station {

class HistoryDayWatch;
class OutboxSender;
class RecentHistory;

// The station without its windows: the card reader (on a thread of its own, decoding its frames
// there), the server link, the database worker, the outbox sender, the guard of the database's log
// and the pruning of the binding history at each day change. The pages show its state and hand it
// the operator's requests; each signal comes after the state it announces is in place, so a
// receiver may read it back at once.
class StationCore : public QObject
{
    Q_OBJECT

public:
    // Without a database there is no outbox to send. With one, the core runs the station's
    // database worker on the same file (read-only when the given connection is). The timings go to
    // the link and the sender.
    explicit StationCore(
        SqliteAssistant *database, const LinkTimings &timings = LinkTimings(), QObject *parent = nullptr);
    ~StationCore() override;

    // What the station tells the server who it is.
    void setStationCode(const QByteArray &code);
    void setReplySignatureChecked(bool checked);

    // The reader's port: the first call opens it, later ones close it and open this one, always on
    // the reader's thread (the outcome comes as readerChanged).
    void openReader(const QString &comName, long baudRate);
    // The server link drops its connection, connects and registers there; the outbox goes on.
    void connectServer(const QString &host, long port);

    // The operator's requests, each answered to the one who asked: `done` runs on this thread, from
    // the event loop, and not at all once `context` is gone. Status codes as the database worker's;
    // without a database every request fails (-1). A binding that joins or rejoins the outbox goes
    // as soon as the server is there.
    using BindDone = std::function<void(long status, qint64 seq, const QString &cause)>;
    using ResendDone = std::function<void(long status, int changed, const QString &cause)>;
    using SaveDone = std::function<void(long status, const QString &cause)>;
    using SettingsDone = std::function<void(const db::SettingsRead &read)>;
    using LookupDone = std::function<void(const db::BindingLookup &lookup)>;
    // The plate and card into the bindings, the outbox and the history, in one transaction; `seq` is
    // the new outbox row's.
    void bind(const QString &plate, const QString &card, QObject *context, BindDone done);
    // A refused binding back to pending; `changed` 0 when it is no longer in the outbox.
    void resend(qint64 seq, QObject *context, ResendDone done);
    // The settings, all or none. A null context: nobody waits, the settings are still saved.
    void saveSettings(const QVector<QPair<QString, QString>> &pairs, QObject *context, SaveDone done);
    // The values stored under `keys`.
    void readSettings(const QStringList &keys, QObject *context, SettingsDone done);
    // What binding `plate` to `card` would replace: the card the plate holds, the plates the card has.
    void lookupBinding(const QString &plate, const QString &card, QObject *context, LookupDone done);

    // The binding history past its keeping time removed (historyPruned follows); each day change
    // does it, and the next day change is armed at once.
    void pruneHistory();

    // The state the pages show.
    bool hasDatabase() const { return m_worker; }
    // The last bindings as the pages' model, read again after every bind, resend, outbox change and
    // pruning, and polled while one shown waits.
    RecentHistory *recentHistory() const { return m_recent; }
    bool readerOpen() const { return m_readerOpen; }
    TCPSocketHelper::Phase serverPhase() const { return m_link->phase(); }
    int lastCard() const { return m_lastCard; }
    // The outbox as last read; outboxStatsNow() has the worker read it again and waits for it.
    BindingOutboxStats outboxStats() const;
    BindingOutboxStats outboxStatsNow();
    // The oldest pending binding has failed again and again while the server answers heartbeats.
    bool outboxTroubled() const;
    // Why the outcome of a binding could not be written (empty when it could).
    QString writeFault() const { return m_writeFault; }

    TCPSocketHelper *serverLink() const { return m_link; }
    OutboxSender *outboxSender() const { return m_sender; }
    // Null without a database.
    DatabaseWorker *databaseWorker() const { return m_worker; }

signals:
    void cardRead(int card);
    void readerChanged(bool open);
    void serverChanged(TCPSocketHelper::Phase phase);
    // The server's answer to a binding.
    void bindingAnswered(bool ok);
    void outboxChanged();
    // The server refused this binding; it stays in the outbox as refused.
    void bindingRefused(const QString &plate, const QString &card);
    void writeFaultChanged(const QString &cause);
    // The database's write-ahead log was removed or replaced, and the file opened again (ok) or not.
    void databaseLogRecovered(bool ok);
    // The pruning is done (or failed): a list of the history may show rows it took away.
    void historyPruned();

private:
    ReaderThread *m_readerThread;
    ReadEPCControl *m_reader;
    TCPSocketHelper *m_link;
    DatabaseWorker *m_worker = nullptr;
    OutboxSender *m_sender = nullptr;
    DatabaseLogGuard *m_logGuard = nullptr;
    HistoryDayWatch *m_historyDay = nullptr;
    RecentHistory *m_recent = nullptr;
    bool m_readerStarted = false;
    bool m_readerOpen = false;
    int m_lastCard = -1;
    QString m_writeFault;
};

} // namespace station

#endif // STATIONCORE_H
