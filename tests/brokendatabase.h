#ifndef BROKENDATABASE_H
#define BROKENDATABASE_H

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QtTest>

#include "DatabaseSchema.h"

// The ways a site spoils KV_DATA, for the tests of the start-up check, the station and stationdb.

// A prepared database with every table at `path`.
inline bool makePreparedDatabase(const QString &path)
{
    const QString name = QStringLiteral("prepare_") + path;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && DatabaseSchema::apply(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Leaves `path` as `how` says: "missing", "empty", "half" (a copy cut off half-way), "text", "header
// zeroed", "folder", "no settings" (a database without the settings table), or "sound" and
// "locked" (prepared; the caller holds the lock).
inline bool spoilDatabase(const QString &path, const QString &how)
{
    if (how == QLatin1String("missing"))
        return !QFileInfo::exists(path);
    if (how == QLatin1String("folder"))
        return QDir().mkpath(path);
    if (how == QLatin1String("text")) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("ServerIP=10.20.30.40\r\nServerProt=40008\r\n") > 0;
    }
    if (!makePreparedDatabase(path))
        return false;
    QFile file(path);
    if (how == QLatin1String("sound") || how == QLatin1String("locked"))
        return true;
    if (how == QLatin1String("empty"))
        return file.resize(0);
    if (how == QLatin1String("half"))
        return file.size() > 4096 && file.resize(file.size() / 2);
    if (how == QLatin1String("header zeroed"))
        return file.open(QIODevice::ReadWrite) && file.write(QByteArray(100, '\0')) == 100;
    if (how == QLatin1String("no settings")) {
        const QString name = QStringLiteral("spoil_") + path;
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            QSqlQuery drop(db);
            ok = db.open() && drop.exec(QStringLiteral("DROP TABLE SystemConfigInfo"));
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
    return false;
}

// The seven cases met on sites, with the cause the operator is told.
inline void addBrokenDatabaseRows()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing") << "missing" << "文件不存在";
    QTest::newRow("empty") << "empty" << "文件为空";
    QTest::newRow("truncated to half") << "half" << "文件已损坏";
    QTest::newRow("text file") << "text" << "不是数据库文件";
    QTest::newRow("header zeroed") << "header zeroed" << "不是数据库文件";
    QTest::newRow("folder") << "folder" << "是文件夹,不是数据库文件";
    QTest::newRow("locked for the whole start") << "locked" << "被其他程序占用";
}

// Another program's exclusive lock on a database file, held while the object lives.
class DatabaseLock
{
public:
    explicit DatabaseLock(const QString &path)
        : m_name(QStringLiteral("lock_") + path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        QSqlQuery begin(db);
        // Reading a row makes sure the lock is really taken, not only announced.
        m_locked = db.open() && begin.exec(QStringLiteral("BEGIN EXCLUSIVE"))
                   && begin.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    }
    ~DatabaseLock()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;

    bool isLocked() const { return m_locked; }

private:
    QString m_name;
    bool m_locked = false;
};

#endif // BROKENDATABASE_H
