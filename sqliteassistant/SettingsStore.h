#ifndef SETTINGSSTORE_H
#define SETTINGSSTORE_H

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace db {

class Connection;

// The settings table (SystemConfigInfo): one value per key.
class SettingsStore
{
public:
    enum class Result {
        Saved,
        Failed,   // a statement failed, nothing changed; the connection's lastError() says why
        EmptyKey, // nothing executed; the operator was told
    };

    explicit SettingsStore(Connection &connection)
        : m_connection(connection)
    { }

    Result save(const QString &key, const QString &value);
    // Every pair in one transaction: all of them or none.
    Result saveAll(const QVector<QPair<QString, QString>> &pairs);
    // The value under `key`, empty when none (a null text for an empty key, the operator told);
    // lastError() tells a failed read from an empty answer.
    QString value(const QString &key);
    // The keys, sorted.
    QStringList keys();

private:
    Connection &m_connection;
};

} // namespace db

#endif // SETTINGSSTORE_H
