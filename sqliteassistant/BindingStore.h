#ifndef BINDINGSTORE_H
#define BINDINGSTORE_H

#include <QString>
#include <QStringList>

class HistoryStore;
class OutboxStore;

namespace db {

class Connection;

// The plate-to-card table (CarIDConfigInfo), and the bind that writes it together with the outbox
// and the history.
class BindingStore
{
public:
    enum class Result {
        Saved,
        Failed,        // a statement failed, nothing saved; the connection's lastError() says why
        EmptyArgument, // an empty plate (or card, for the bind); nothing executed, the operator told
        OutboxFull,    // OutboxStore::Limit bindings wait already; nothing saved
    };

    BindingStore(Connection &connection, OutboxStore &outbox, HistoryStore &history)
        : m_connection(connection)
        , m_outbox(outbox)
        , m_history(history)
    { }

    // Plate `plate` bound to `card`: a plate bound before keeps one row, with the new card.
    Result save(const QString &plate, const QString &card);
    // The plate onto `card`, onto the end of the outbox and into the history, in one transaction
    // committed with a full sync; *seq the new outbox row's.
    Result bind(const QString &plate, const QString &card, qint64 *seq = nullptr);
    // The card bound to `plate`, empty when none; the plates bound to `card`, sorted. The
    // connection's lastError() tells a failed read from an empty answer.
    QString cardOf(const QString &plate);
    QStringList platesOf(const QString &card);

private:
    Connection &m_connection;
    OutboxStore &m_outbox;
    HistoryStore &m_history;
};

} // namespace db

#endif // BINDINGSTORE_H
