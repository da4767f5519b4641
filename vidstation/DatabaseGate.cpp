/*
 * Runs the database check once and branches on its result: a usable file gets its start-up upkeep,
 * a failed one is logged, shown to the operator and answered with false.
 */
#include "DatabaseGate.h"

#include "DatabaseCheck.h"
#include "SqliteAssistant.h"
#include "myhelper.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

bool DatabaseGate::open(SqliteAssistant &db)
{
    const DatabaseCheck check = DatabaseCheck::run(db);
    if (check.ok()) {
        qDebug() << "connectSql ok";
        // A schema newer than the program's only brings up a box; the start still goes on.
        if (db.isNewerSchema())
            myHelper::ShowMessageBoxError(SqliteAssistant::newerSchemaText());
        db.useWriteAheadLog();
        db.Delete_BindingHistoryExpired();
        return true;
    }
    qDebug() << "connectSql error";
    qDebug().noquote() << check.logText();
    // The check runs before the start applies the theme; the box must look like every other.
    if (qApp->styleSheet().isEmpty())
        myHelper::SetStyle(QStringLiteral("blue"));
    myHelper::ShowMessageBoxError(operatorText(check));
    return false;
}

QString DatabaseGate::operatorText(const DatabaseCheck &check)
{
    const QFileInfo file(check.filePath());
    QString folder = QDir::toNativeSeparators(file.absolutePath());
    // Quoted so that a shell takes a path with spaces as one argument: /data/my station becomes
    // "/data/my station".
    if (folder.contains(QLatin1Char(' ')))
        folder = QLatin1Char('"') + folder + QLatin1Char('"');
    return check.operatorText() + QLatin1Char('\n') + QDir::toNativeSeparators(file.absoluteFilePath())
        + QStringLiteral("\n程序将退出,请联系技术人员\n检查命令: stationdb check --data-dir ") + folder;
}
