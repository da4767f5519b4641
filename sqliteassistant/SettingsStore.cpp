/*
 * Reads and writes the settings rows through a borrowed Connection, which also receives the
 * operator notices and holds the last error. The Connection must outlive this store.
 */
#include "SettingsStore.h"

#include <QDebug>

#include "AppLog.h"
#include "DatabaseConnection.h"
#include "WriteTransaction.h"

namespace db {

namespace {
const QString kConfigEmpty = QStringLiteral("配置信息不能为空");
} // namespace

SettingsStore::Result SettingsStore::save(const QString &key, const QString &value)
{
    if (key.isEmpty()) {
        m_connection.notify(Notice::Error, kConfigEmpty);
        return Result::EmptyKey;
    }
    return m_connection.insertOrUpdate(
               QStringLiteral("INSERT INTO SystemConfigInfo (Key, Value) VALUES (?, ?)"),
               QStringLiteral("UPDATE SystemConfigInfo SET Value = ? WHERE Key = ?"), key, value)
        ? Result::Saved
        : Result::Failed;
}

SettingsStore::Result SettingsStore::saveAll(const QVector<QPair<QString, QString>> &pairs)
{
    // All keys are tested before the transaction starts, so an empty key late in the list cannot
    // undo pairs already written.
    for (const auto &pair : pairs) {
        if (pair.first.isEmpty()) {
            m_connection.notify(Notice::Error, kConfigEmpty);
            return Result::EmptyKey;
        }
    }
    // This points at the connection's own error, the one callers read through lastError(). It is
    // reset after a successful batch.
    QSqlError *error = m_connection.lastError();
    const bool ok = WriteTransaction::run(m_connection.database(), error, [&] {
        for (const auto &pair : pairs) {
            // The first failing pair ends the batch: false makes run() fail, and the pairs after
            // it are not tried.
            if (save(pair.first, pair.second) != Result::Saved)
                return false;
        }
        return true;
    });
    if (!ok) {
        qDebug().noquote() << AppLog::stamp() << "Insert_SystemConfigInfos failed:" << error->text();
        return Result::Failed;
    }
    *error = QSqlError();
    return Result::Saved;
}

QString SettingsStore::value(const QString &key)
{
    if (key.isEmpty()) {
        m_connection.notify(Notice::Error, kConfigEmpty);
        return QString();
    }
    return m_connection.joinedFirstColumn(
        QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key = ?"), {key});
}

QStringList SettingsStore::keys()
{
    return m_connection.firstColumn(QStringLiteral("SELECT Key FROM SystemConfigInfo ORDER BY Key"));
}

} // namespace db
