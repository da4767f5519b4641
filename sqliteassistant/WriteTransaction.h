#ifndef WRITETRANSACTION_H
#define WRITETRANSACTION_H

#include <QSqlDatabase>
#include <QSqlError>

#include <functional>

// Every write of the database library goes through here: BEGIN IMMEDIATE, the body, COMMIT, and a
// ROLLBACK when either fails. IMMEDIATE takes the write lock (or waits for it) before the first
// statement, so the reads inside the body stay true until the commit.
class WriteTransaction
{
public:
    // The body returns false after a failed statement and leaves that statement's error in *error;
    // a failed BEGIN or COMMIT puts SQLite's own there. True only when committed.
    static bool run(QSqlDatabase db, QSqlError *error, const std::function<bool()> &body);

private:
    WriteTransaction() = delete;
};

#endif // WRITETRANSACTION_H
