/*
 * Gives the commands their printing helpers and a checked connection to the station's file. A
 * Session takes the path and sends the database's notices to printErr; openExisting then tests the
 * file, sets the access mode and connects through open. A command may use db() for its queries
 * only after that returned true.
 */
#include "Session.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

namespace stationdb {

void printErr(const QString &text)
{
    QTextStream err(stderr);
    err << "stationdb: " << text << '\n';
}

void printOut(const QString &text)
{
    QTextStream out(stdout);
    out << text << '\n';
}

QString cell(const QString &value)
{
    // Each control character becomes one blank, so "A", tab, "B" prints as "A B"; the stored value
    // is untouched.
    QString out = value;
    for (QChar &c : out) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return out;
}

QString tableError(const QString &path, const SqliteAssistant &db, const QString &table)
{
    const QString error = db.lastError().text();
    // Recognised by SQLite's message text, which stays in the output after the advice.
    if (error.contains(QLatin1String("no such table")))
        return QStringLiteral("%1 has no %2 table (run \"stationdb init\"): %3").arg(path, table, error);
    return QStringLiteral("%1: %2").arg(path, error);
}

Session::Session(const QString &path)
    : m_path(path)
{
    m_db.setDatabaseName(path);
    m_db.setNotifier([](SqliteAssistant::Notice, const QString &text) { printErr(text); });
}

bool Session::openExisting(bool readOnly)
{
    const QFileInfo info(m_path);
    if (!info.exists()) {
        printErr(QStringLiteral("no such file: %1 (run \"stationdb init\" first)").arg(m_path));
        return false;
    }
    if (!info.isFile()) {
        printErr(QStringLiteral("not a file: %1").arg(m_path));
        return false;
    }
    // Tested before connecting, so a command that writes stops here and not halfway through its
    // work.
    if (!readOnly && !info.isWritable()) {
        printErr(QStringLiteral("file is read-only: %1").arg(m_path));
        return false;
    }
    // Must precede open(), which makes the connection.
    m_db.setReadOnly(readOnly);
    return open();
}

bool Session::open()
{
    if (m_db.connectSql() != 0)
        return false;
    // Reading the catalogue tells a database from another file and waits out a short lock.
    QSqlQuery probe(m_db.connection());
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        printErr(QStringLiteral("cannot read %1: %2").arg(m_path, probe.lastError().text()));
        return false;
    }
    return true;
}

} // namespace stationdb
