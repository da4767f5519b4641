#ifndef DATABASEGATE_H
#define DATABASEGATE_H

class SqliteAssistant;

// The station's start on its database: opens and checks the file; when it cannot be used, the log
// gets the path and SQLite's text and the operator one error box naming the file and the cause.
class DatabaseGate
{
public:
    // True when the database is open and sound.
    static bool open(SqliteAssistant &db);

private:
    DatabaseGate() = delete;
};

#endif // DATABASEGATE_H
