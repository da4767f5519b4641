#include "DatabaseGate.h"

#include "DatabaseCheck.h"
#include "SqliteAssistant.h"
#include "myhelper.h"

#include <QDebug>

bool DatabaseGate::open(SqliteAssistant &db)
{
    const DatabaseCheck check = DatabaseCheck::run(db);
    if (check.ok()) {
        qDebug() << "connectSql ok";
        if (db.isNewerSchema())
            myHelper::ShowMessageBoxError(SqliteAssistant::newerSchemaText());
        db.Delete_BindingHistoryExpired();
        return true;
    }
    qDebug() << "connectSql error";
    qDebug().noquote() << check.logText();
    myHelper::ShowMessageBoxError(check.operatorText());
    return false;
}
