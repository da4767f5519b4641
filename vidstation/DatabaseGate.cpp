/*
 * Starts a short-lived database worker for each question, waits for its one answer and stops it
 * again, so no connection outlasts a call. The start check reports failures to the log and the
 * operator, while the peek gives back only a value or an empty text. The caller is held until the
 * answer is there.
 */
#include "DatabaseGate.h"

#include "DatabaseCheck.h"
#include "DatabaseWorker.h"
#include "SqliteAssistant.h"
#include "myhelper.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

bool DatabaseGate::open(const QString &fileName, const QStringList &keys, db::SettingsRead *settings)
{
    DatabaseWorker worker(fileName);
    // A statement waits as briefly for another program's lock as the check's own tries do.
    worker.setBusyTimeout(500);
    worker.setConnectionName(QStringLiteral("station-start"));
    worker.start();
    const db::StartReport report =
        db::awaitAnswer<db::StartReport>([&worker, &keys](QObject *context, auto done) {
            // Capturing by reference works because awaitAnswer comes back only with the report,
            // while both objects still exist.
            worker.checkAtStart(DatabaseCheck::kLockWaitMs, keys, context, done);
        });
    worker.stop();
    if (report.ok()) {
        qDebug() << "connectSql ok";
        // A newer schema is no failure: the operator is told, and the start goes on with true.
        if (report.newerSchema)
            myHelper::ShowMessageBoxError(SqliteAssistant::newerSchemaText());
        // The caller may pass null, and after a failed check its object is left as it was.
        if (settings)
            *settings = report.settings;
        return true;
    }
    qDebug() << "connectSql error";
    // Must come before the lines below, which dereference the check.
    if (!report.check) {
        // Never answered but by a stopped worker; said as the check would.
        qDebug() << "database check did not run";
        return false;
    }
    qDebug().noquote() << report.check->logText();
    // The check runs before the start applies the theme; the box must look like every other.
    if (qApp->styleSheet().isEmpty())
        myHelper::SetStyle(QStringLiteral("blue"));
    myHelper::ShowMessageBoxError(operatorText(*report.check));
    return false;
}

QString DatabaseGate::peek(const QString &fileName, const QString &key)
{
    // A missing file or a folder ends here, before a worker is started.
    if (!QFileInfo(fileName).isFile())
        return QString();
    DatabaseWorker worker(fileName);
    worker.setReadOnly(true);
    worker.setBusyTimeout(200);
    worker.setConnectionName(QStringLiteral("station-code-peek"));
    worker.start();
    const db::SettingsRead read = db::awaitAnswer<db::SettingsRead>(
        [&worker, &key](QObject *context, auto done) { worker.readSettings({key}, context, done); });
    worker.stop();
    return read.value(key);
}

QString DatabaseGate::operatorText(const DatabaseCheck &check)
{
    const QFileInfo file(check.filePath());
    QString folder = QDir::toNativeSeparators(file.absolutePath());
    // Quotes keep a folder with a space one argument of the command shown: /srv/my data becomes
    // "/srv/my data".
    if (folder.contains(QLatin1Char(' ')))
        folder = QLatin1Char('"') + folder + QLatin1Char('"');
    return check.operatorText() + QLatin1Char('\n') + QDir::toNativeSeparators(file.absoluteFilePath())
        + QStringLiteral("\n程序将退出，请联系技术人员\n检查命令：stationdb check --data-dir ") + folder;
}
