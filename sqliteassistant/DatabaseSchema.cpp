#include "DatabaseSchema.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "SqlStatement.h"
#include "WriteTransaction.h"

namespace {

// IF NOT EXISTS lets apply() run these over a filled file. It also means that a column added here
// never reaches a table that already exists; that takes a step of its own.
QStringList baseStatements()
{
    return QStringList {
        QStringLiteral("CREATE TABLE IF NOT EXISTS SystemConfigInfo (Key TEXT NOT NULL UNIQUE, Value TEXT)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS CarIDConfigInfo (CarPlnum TEXT NOT NULL UNIQUE, Epc TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS GoodTypeInfo (Name TEXT NOT NULL UNIQUE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS CustomerInfo (Name TEXT NOT NULL UNIQUE)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS EquipmentInfo (Code TEXT NOT NULL UNIQUE, RegistrationKey TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS AdminInfo (Name TEXT, Password TEXT)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS UserInfo (Code TEXT NOT NULL UNIQUE, Name TEXT, Password TEXT)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS WeighingRun (ECode INTEGER PRIMARY KEY, Time TEXT, SerialNo TEXT, "
            "Weight REAL, Type TEXT, Pound TEXT, RealCache TEXT, Operator TEXT, GoodsType TEXT, "
            "Customer TEXT, Notes TEXT)"),
    };
}

// A file that had the outbox before the history existed: its rows get their history, so that
// every row of the outbox has one.
const QString kHistoryFromOutbox = QStringLiteral(
    "INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc, State, StateAt, Reason, Attempts) "
    "SELECT Seq, CreatedAt, CarPlnum, Epc, State, CASE State WHEN 'refused' THEN LastTry ELSE '' END, "
    "CASE State WHEN 'refused' THEN LastError ELSE '' END, Attempts FROM BindingOutbox "
    "WHERE Seq NOT IN (SELECT Seq FROM BindingHistory)");

bool exec(QSqlDatabase db, const QString &statement, QSqlError *error)
{
    QSqlQuery query(db);
    return SqlStatement::run(query, statement, {}, error);
}

// Runs as the last statement of its transaction, so that the number goes up only after every table
// it describes is in.
bool setVersion(QSqlDatabase db, int version, QSqlError *error)
{
    // A pragma takes no bound value; the number is the program's own.
    return exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version), error);
}

// Stops at the first failing statement and leaves the undoing to the caller's transaction. It does
// not write the version: upgrade() does so after each step, apply() once at the end.
bool runStep(QSqlDatabase db, const DatabaseSchema::Step &step, QSqlError *error)
{
    for (const QString &statement : step.statements) {
        if (!exec(db, statement, error))
            return false;
    }
    return true;
}

} // namespace

// The names repeat those in baseStatements(); neither list is derived from the other, so a change
// to one needs the same change in the other.
const QStringList &DatabaseSchema::tableNames()
{
    static const QStringList names {QStringLiteral("SystemConfigInfo"), QStringLiteral("CarIDConfigInfo"),
        QStringLiteral("GoodTypeInfo"), QStringLiteral("CustomerInfo"), QStringLiteral("EquipmentInfo"),
        QStringLiteral("AdminInfo"), QStringLiteral("UserInfo"), QStringLiteral("WeighingRun")};
    return names;
}

// The SQL in this class spells the name out itself, so a new name here has to be carried into
// those statements too.
QString DatabaseSchema::bindingOutboxTable()
{
    return QStringLiteral("BindingOutbox");
}

// Used by step 1 and again by createStatements(). A file already at version 1 or higher keeps its
// table as it is, so a later change of columns belongs in a new step.
QStringList DatabaseSchema::bindingOutboxStatements()
{
    // AUTOINCREMENT: a Seq is never given twice, not even after the newest rows were sent and removed.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS BindingOutbox (Seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "CarPlnum TEXT NOT NULL, Epc TEXT NOT NULL, CreatedAt TEXT NOT NULL, "
                       "Attempts INTEGER NOT NULL DEFAULT 0, LastTry TEXT NOT NULL DEFAULT '', "
                       "State TEXT NOT NULL DEFAULT 'pending', LastError TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS BindingOutbox_State ON BindingOutbox (State)"),
    };
}

QString DatabaseSchema::bindingHistoryTable()
{
    return QStringLiteral("BindingHistory");
}

// The index on Seq is not unique, so the table itself accepts two rows for one Seq; the NOT IN of
// kHistoryFromOutbox is what keeps the copy from adding a second one.
QStringList DatabaseSchema::bindingHistoryStatements()
{
    // Seq is the binding's Seq in the outbox; the acknowledgement finds its history row by it.
    return {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS BindingHistory (Id INTEGER PRIMARY KEY, Seq INTEGER NOT NULL, "
            "CreatedAt TEXT NOT NULL, CarPlnum TEXT NOT NULL, Epc TEXT NOT NULL, "
            "State TEXT NOT NULL DEFAULT 'pending', StateAt TEXT NOT NULL DEFAULT '', "
            "Reason TEXT NOT NULL DEFAULT '', Attempts INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS BindingHistory_Seq ON BindingHistory (Seq)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS BindingHistory_CreatedAt ON BindingHistory (CreatedAt)"),
    };
}

// Versions must rise through the list, and the last must equal CurrentVersion, which apply()
// writes at the end. Step 2 reads the outbox that step 1 creates, and makes its own table before
// copying into it. In that copy a refused row takes StateAt from LastTry and Reason from
// LastError; a row in another state gets both empty.
const QVector<DatabaseSchema::Step> &DatabaseSchema::steps()
{
    static const QVector<Step> list {
        {1, QStringLiteral("the binding outbox"), bindingOutboxStatements()},
        {2, QStringLiteral("the binding history"),
            bindingHistoryStatements() + QStringList {kHistoryFromOutbox}},
    };
    return list;
}

QStringList DatabaseSchema::createStatements()
{
    return baseStatements() + bindingOutboxStatements() + bindingHistoryStatements();
}

// A file whose version was never set reads as 0, so only -1 means failure. *errorText is left
// untouched on success.
int DatabaseSchema::version(QSqlDatabase db, QString *errorText)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        if (errorText)
            *errorText = query.lastError().text();
        return -1;
    }
    return query.value(0).toInt();
}

// A version of 0 does not tell an old station file from a new, empty one, so the plate table
// decides there. The error of a failed lookup is dropped and the answer is false.
bool DatabaseSchema::isPrepared(QSqlDatabase db)
{
    if (version(db) > 0)
        return true;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QSqlError error;
    return SqlStatement::run(query,
               QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
               {QStringLiteral("CarIDConfigInfo")}, &error)
        && query.next();
}

bool DatabaseSchema::apply(QSqlDatabase db, QString *errorText)
{
    QSqlError error;
    // The version is read inside the transaction, so the choice of steps rests on the state that
    // the same transaction then changes.
    const bool ok = WriteTransaction::run(db, &error, [&] {
        QString text;
        const int from = version(db, &text);
        if (from < 0) {
            // version() hands back only text, so it is wrapped again; with no database text given,
            // error.text() below returns it unchanged.
            error = QSqlError(text, QString(), QSqlError::StatementError);
            return false;
        }
        // Going on would end in setVersion() writing a lower number over the file's own, such as 2
        // over 3.
        if (from > CurrentVersion) {
            error = QSqlError(QStringLiteral("the file is of version %1, newer than this program's %2")
                                  .arg(from)
                                  .arg(CurrentVersion),
                QString(), QSqlError::StatementError);
            return false;
        }
        for (const QString &statement : baseStatements()) {
            if (!exec(db, statement, &error))
                return false;
        }
        // From version 0 both steps run, from 1 only the second, from 2 none.
        for (const Step &step : steps()) {
            if (step.version > from && !runStep(db, step, &error))
                return false;
        }
        // A table dropped from a file of the current version comes back empty.
        for (const QString &statement : createStatements()) {
            if (!exec(db, statement, &error))
                return false;
        }
        return setVersion(db, CurrentVersion, &error);
    });
    if (!ok && errorText)
        *errorText = error.text();
    return ok;
}

// A failed step ends the run but keeps the steps before it. A file of a newer version passes
// through untouched, as each step is skipped, and its own number is returned.
int DatabaseSchema::upgrade(QSqlDatabase db, QString *errorText)
{
    int reached = version(db, errorText);
    if (reached < 0)
        return reached;
    for (const Step &step : steps()) {
        if (step.version <= reached)
            continue;
        QSqlError error;
        const bool ok = WriteTransaction::run(db, &error, [&] {
            // Read again under the write lock: another program may have brought the file up meanwhile.
            const int now = version(db);
            // The step is already in, so the transaction ends with nothing written, and the outer
            // loop counts it as done.
            if (now >= step.version)
                return true;
            return runStep(db, step, &error) && setVersion(db, step.version, &error);
        });
        if (!ok) {
            if (errorText)
                *errorText = error.text();
            qDebug().noquote() << SqlStatement::now() << "database schema: step" << step.version
                               << QStringLiteral("(%1)").arg(step.name) << "failed:" << error.text();
            // Later steps may build on the failed one, so they are not tried.
            return reached;
        }
        // Another program may have gone further than this step: if the file is now at 2 after step
        // 1, step 2 is skipped. Should the read fail with -1, the step's own version stands.
        reached = qMax(step.version, version(db));
        qDebug().noquote() << SqlStatement::now() << "database schema: step" << step.version
                           << QStringLiteral("(%1)").arg(step.name) << "done";
    }
    return reached;
}
