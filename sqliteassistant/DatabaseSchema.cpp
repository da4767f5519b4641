#include "DatabaseSchema.h"

#include <QSqlError>
#include <QSqlQuery>

const QStringList &DatabaseSchema::tableNames()
{
    static const QStringList names{
        QStringLiteral("SystemConfigInfo"), QStringLiteral("CarIDConfigInfo"), QStringLiteral("GoodTypeInfo"),
        QStringLiteral("CustomerInfo"),     QStringLiteral("EquipmentInfo"),   QStringLiteral("AdminInfo"),
        QStringLiteral("UserInfo"),         QStringLiteral("WeighingRun")};
    return names;
}

QString DatabaseSchema::bindingOutboxTable()
{
    return QStringLiteral("BindingOutbox");
}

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

QStringList DatabaseSchema::createStatements()
{
    return QStringList{
        QStringLiteral("CREATE TABLE IF NOT EXISTS SystemConfigInfo (Key TEXT NOT NULL UNIQUE, Value TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS CarIDConfigInfo (CarPlnum TEXT NOT NULL UNIQUE, Epc TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS GoodTypeInfo (Name TEXT NOT NULL UNIQUE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS CustomerInfo (Name TEXT NOT NULL UNIQUE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS EquipmentInfo (Code TEXT NOT NULL UNIQUE, RegistrationKey TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS AdminInfo (Name TEXT, Password TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS UserInfo (Code TEXT NOT NULL UNIQUE, Name TEXT, Password TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS WeighingRun (ECode INTEGER PRIMARY KEY, Time TEXT, SerialNo TEXT, "
                       "Weight REAL, Type TEXT, Pound TEXT, RealCache TEXT, Operator TEXT, GoodsType TEXT, "
                       "Customer TEXT, Notes TEXT)"),
    } + bindingOutboxStatements();
}

bool DatabaseSchema::apply(QSqlDatabase db, QString *errorText)
{
    auto fail = [&](const QSqlError &error) {
        if (errorText)
            *errorText = error.text();
        return false;
    };
    if (!db.transaction())
        return fail(db.lastError());
    const QStringList statements = createStatements();
    for (const QString &statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            const QSqlError error = query.lastError();
            db.rollback();
            return fail(error);
        }
    }
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        return fail(error);
    }
    return true;
}
