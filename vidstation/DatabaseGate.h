#ifndef DATABASEGATE_H
#define DATABASEGATE_H

#include <QString>
#include <QStringList>

#include "DatabaseAnswers.h"

class DatabaseCheck;

// The station's start on its database: opens and checks the file through a database worker of its
// own, so that no connection is made on the GUI thread; when it cannot be used, the log gets the path
// and SQLite's text and the operator one error box, in the station's theme, naming the file with its
// full path and the cause, saying that the program ends and how a technician checks it.
class DatabaseGate
{
public:
    // True when the database is open and sound; `settings` then holds the values under `keys`.
    static bool open(const QString &fileName, const QStringList &keys, db::SettingsRead *settings);
    // The value stored under `key`, read without a write and without a word to the operator: a
    // file that is missing, busy or not a station database gives an empty text.
    static QString peek(const QString &fileName, const QString &key);
    // The box's text for a failed check.
    static QString operatorText(const DatabaseCheck &check);

private:
    DatabaseGate() = delete;
};

#endif // DATABASEGATE_H
