#ifndef DATABASEGATE_H
#define DATABASEGATE_H

#include <QString>

class DatabaseCheck;
class SqliteAssistant;

// The station's start on its database: opens and checks the file; when it cannot be used, the log
// gets the path and SQLite's text and the operator one error box, in the station's theme, naming the
// file with its full path and the cause, saying that the program ends and how a technician checks it.
class DatabaseGate
{
public:
    // True when the database is open and sound.
    static bool open(SqliteAssistant &db);
    // The box's text for a failed check.
    static QString operatorText(const DatabaseCheck &check);

private:
    DatabaseGate() = delete;
};

#endif // DATABASEGATE_H
