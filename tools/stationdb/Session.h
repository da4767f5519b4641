#ifndef STATIONDB_SESSION_H
#define STATIONDB_SESSION_H

#include "SqliteAssistant.h"

#include <QString>

namespace stationdb {

// The exit status of stationdb.
enum Exit { Ok = 0, Failed = 1, Usage = 2 };

// A line for the technician: on standard error after "stationdb: ", or on standard output.
void printErr(const QString &text);
void printOut(const QString &text);
// A cell of a terminal table: a tab or a line break inside a stored text would break the columns.
QString cell(const QString &value);
// What went wrong reading the station's `table` (a missing table means the file was never made).
QString tableError(const QString &path, const SqliteAssistant &db, const QString &table);

// One command's connection to the station's file; what goes wrong is printed.
class Session
{
public:
    explicit Session(const QString &path);

    // The file must exist already: SQLite would otherwise create an empty one.
    bool openExisting(bool readOnly);
    bool open();

    SqliteAssistant &db() { return m_db; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    SqliteAssistant m_db;
};

} // namespace stationdb

#endif // STATIONDB_SESSION_H
