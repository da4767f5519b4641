#ifndef BROKENDATABASE_H
#define BROKENDATABASE_H

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QtTest>

#include <memory>
#include <vector>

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
        return file.open(QIODevice::WriteOnly)
            && file.write("ServerIP=10.20.30.40\r\nServerProt=40008\r\n") > 0;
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

// One of the seven ways met on sites: the row's name, spoilDatabase()'s word, the cause the
// station's operator is told, and what "stationdb check" says.
struct BrokenDatabaseCase
{
    const char *row;
    const char *how;
    const char *cause;
    const char *said;
};

inline const std::vector<BrokenDatabaseCase> &brokenDatabaseCases()
{
    static const std::vector<BrokenDatabaseCase> cases = {
        {"missing", "missing", "文件不存在", "no such file"},
        {"empty", "empty", "文件为空", "empty file"},
        {"truncated to half", "half", "文件已损坏", "damaged"},
        {"text file", "text", "不是数据库文件", "not an SQLite database"},
        {"header zeroed", "header zeroed", "不是数据库文件", "not an SQLite database"},
        {"folder", "folder", "是文件夹，不是数据库文件", "not a file"},
        {"locked", "locked", "被其他程序占用", "locked by another program"},
    };
    return cases;
}

// The seven cases, with the cause the operator is told (columns "how" and "cause").
inline void addBrokenDatabaseRows()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("cause");
    for (const BrokenDatabaseCase &c : brokenDatabaseCases())
        QTest::newRow(c.row) << QString::fromUtf8(c.how) << QString::fromUtf8(c.cause);
}

// The seven cases with what "stationdb check" says (columns "how" and "said"), and the two files it
// also judges: a sound one and one without the settings table.
inline void addBrokenDatabaseCheckRows()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::newRow("sound") << "sound"
                           << "KV_DATA: ok";
    for (const BrokenDatabaseCase &c : brokenDatabaseCases())
        QTest::newRow(c.row) << QString::fromUtf8(c.how) << QString::fromUtf8(c.said);
    QTest::newRow("no settings table") << "no settings"
                                       << "no settings table";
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

// spoilDatabase() in the folder of `path`, made first; for "locked" it also takes the lock, which
// `lock` then holds.
inline bool spoilDatabase(const QString &path, const QString &how, std::unique_ptr<DatabaseLock> &lock)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !spoilDatabase(path, how))
        return false;
    if (how != QLatin1String("locked"))
        return true;
    lock = std::make_unique<DatabaseLock>(path);
    return lock->isLocked();
}

#endif // BROKENDATABASE_H
