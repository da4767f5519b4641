/*
 * Keeps the plate-to-card table and, for a bind, also queues the binding and records it in the
 * history. bind does its count, save, append and history row inside one WriteTransaction, so a
 * false from any of them leaves nothing saved.
 */
#include "BindingStore.h"

#include <QDebug>

#include "AppLog.h"
#include "DatabaseConnection.h"
#include "HistoryStore.h"
#include "OutboxStore.h"
#include "WriteTransaction.h"

namespace db {

BindingStore::Result BindingStore::save(const QString &plate, const QString &card)
{
    if (plate.isEmpty()) {
        m_connection.notify(Notice::Error, QStringLiteral("配置信息不能为空"));
        return Result::EmptyArgument;
    }
    // The insert is tried first, and only a duplicate plate leads to the update. insertOrUpdate
    // binds plate, card for the insert but card, plate for the update, so the placeholders must
    // keep these orders.
    return m_connection.insertOrUpdate(
               QStringLiteral("INSERT INTO CarIDConfigInfo (CarPlnum, Epc) VALUES (?, ?)"),
               QStringLiteral("UPDATE CarIDConfigInfo SET Epc = ? WHERE CarPlnum = ?"), plate, card)
        ? Result::Saved
        : Result::Failed;
}

BindingStore::Result BindingStore::bind(const QString &plate, const QString &card, qint64 *seq)
{
    if (plate.isEmpty() || card.isEmpty()) {
        m_connection.notify(Notice::Error, QStringLiteral("配置信息不能为空"));
        return Result::EmptyArgument;
    }
    // Whatever else ran on this connection, "saved" follows only a commit that a power cut keeps.
    if (!m_connection.requireFullSync())
        return Result::Failed;
    // This is the connection's own error, so what is written through it is what callers read
    // afterwards.
    QSqlError *error = m_connection.lastError();
    qint64 newSeq = 0;
    qlonglong pending = 0;
    bool full = false;
    const bool ok = WriteTransaction::run(m_connection.database(), error, [&] {
        if (!m_outbox.pendingCount(&pending))
            return false;
        if (pending >= OutboxStore::Limit) {
            *error =
                QSqlError(QStringLiteral("the binding outbox is full"), QString(), QSqlError::StatementError);
            // The lambda returns false for a full outbox and for a failed statement alike; this
            // flag tells them apart.
            full = true;
            return false;
        }
        // One stamp serves both the outbox row and the history row, so their times agree.
        const QString createdAt = AppLog::stamp();
        // append must come before made, because it supplies the newSeq that the history row
        // stores.
        return save(plate, card) == Result::Saved && m_outbox.append(plate, card, createdAt, &newSeq)
            && m_history.made(newSeq, plate, card, createdAt);
    });
    if (full) {
        qDebug().noquote() << AppLog::stamp() << "Insert_CarIDConfigInfoAndBindingOutbox:" << pending
                           << "bindings wait already, binding refused";
        return Result::OutboxFull;
    }
    if (!ok)
        return Result::Failed;
    // On any other result the caller's variable stays unchanged.
    if (seq)
        *seq = newSeq;
    return Result::Saved;
}

QString BindingStore::cardOf(const QString &plate)
{
    return m_connection.joinedFirstColumn(
        QStringLiteral("SELECT Epc FROM CarIDConfigInfo WHERE CarPlnum = ?"), {plate});
}

QStringList BindingStore::platesOf(const QString &card)
{
    return m_connection.firstColumn(
        QStringLiteral("SELECT CarPlnum FROM CarIDConfigInfo WHERE Epc = ? ORDER BY CarPlnum"), {card});
}

} // namespace db
