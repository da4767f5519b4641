#ifndef DATABASECHECK_H
#define DATABASECHECK_H

#include <QSqlError>
#include <QString>

class SqliteAssistant;

// Whether the station's database file can be used, and if not, why: in the operator's words for
// the message box, and with the path and SQLite's own text for the log. The station runs it at
// start, `stationdb check` for the technician.
class DatabaseCheck
{
public:
    enum class Fault {
        None,
        Missing,
        NotAFile,
        NoAccess,
        Empty,
        NotDatabase,
        Damaged,
        Locked,
        NoSettings,
        Other
    };

    // How long a file locked by another program is retried before it counts as locked.
    static const int kLockWaitMs = 3000;

    // Opens `db` (its connectSql) unless it is open, then checks the file it opened.
    static DatabaseCheck run(SqliteAssistant &db, int lockWaitMs = kLockWaitMs);

    // The operator's words for a statement that failed: locked, read-only, disk full, damaged, or
    // else SQLite's own text.
    static QString causeOf(const QSqlError &error);

    bool ok() const { return m_fault == Fault::None; }
    Fault fault() const { return m_fault; }
    // Absolute path of the file.
    QString filePath() const { return m_path; }
    // The cause in the operator's words, e.g. "文件不存在".
    QString cause() const;
    // "数据库文件KV_DATA无法打开：<cause>".
    QString operatorText() const;
    // SQLite's (or the file system's) own text.
    QString detail() const { return m_detail; }
    // One line for the log and for the technician: path, fault and SQLite's text.
    QString logText() const;

private:
    DatabaseCheck() = default;
    void examine(SqliteAssistant &db);
    void setFault(Fault fault, const QString &detail);
    void setFault(const QSqlError &error);

    Fault m_fault = Fault::None;
    QString m_path;
    QString m_detail;
    QString m_otherCause;
};

#endif // DATABASECHECK_H
