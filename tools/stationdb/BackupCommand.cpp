#include "BackupCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTextStream>
#include <QVariant>

#include "PrivateFiles.h"
#include "Session.h"
#include "SqliteAssistant.h"

using namespace stationdb;

namespace {

// The copy reaches the disk before it gets its name: a power cut leaves the old state or the whole copy.
bool syncFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        *error = file.errorString();
        return false;
    }
    return PrivateFiles::sync(file, error);
}

// quick_check of the finished copy, on a connection of its own.
bool copySound(const QString &path, QString *error)
{
    const QString name = QStringLiteral("backup_check");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (!db.open()) {
            *error = db.lastError().text();
        } else if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
            *error = query.lastError().text();
        } else {
            ok = query.value(0).toString() == QLatin1String("ok");
            if (!ok)
                *error = QStringLiteral("quick_check: ") + query.value(0).toString();
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

int BackupCommand::run(const QString &path, const QStringList &args, bool overwrite)
{
    if (args.size() != 1 || args.first().isEmpty()) {
        printErr(QStringLiteral("backup takes the name of the copy: stationdb backup FILE"));
        return Usage;
    }
    const QString target = QFileInfo(args.first()).absoluteFilePath();
    const QFileInfo source(path);
    if (!source.exists()) {
        printErr(QStringLiteral("no such file: %1").arg(path));
        return Failed;
    }
    if (!source.isFile()) {
        printErr(QStringLiteral("not a file: %1").arg(path));
        return Failed;
    }
    if (QFileInfo(target) == source) {
        printErr(QStringLiteral("the copy cannot be the file itself: %1").arg(target));
        return Failed;
    }
    const QString refusal = PrivateFiles::targetRefusal(target, overwrite);
    if (!refusal.isEmpty()) {
        printErr(refusal);
        return Failed;
    }
    // Written beside the target under a name of its own, renamed at the end: a failed backup leaves
    // no half copy under the target's name.
    QTemporaryFile part(QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).fileName()
        + QStringLiteral(".XXXXXX"));
    if (!part.open()) {
        printErr(QStringLiteral("cannot write in %1: %2")
                     .arg(QFileInfo(target).absolutePath(), part.errorString()));
        return Failed;
    }
    part.close();

    SqliteAssistant db;
    db.setDatabaseName(path);
    db.setReadOnly(true);
    db.setNotifier([](SqliteAssistant::Notice, const QString &text) { printErr(text); });
    if (db.connectSql() != 0)
        return Failed;
    {
        // One read transaction: the copy is the file as one commit left it, whatever the station
        // writes meanwhile (a reader does not hold up its writes).
        QSqlQuery vacuum(db.connection());
        vacuum.prepare(QStringLiteral("VACUUM INTO ?"));
        vacuum.addBindValue(part.fileName());
        if (!vacuum.exec()) {
            printErr(QStringLiteral("cannot copy %1: %2").arg(path, vacuum.lastError().text()));
            return Failed;
        }
    }
    QString error;
    if (!syncFile(part.fileName(), &error) || !copySound(part.fileName(), &error)) {
        printErr(QStringLiteral("the copy of %1 is not sound: %2").arg(path, error));
        return Failed;
    }
    // Never through a link at the name, and never over a file unless asked: the copy holds the key.
    if (!PrivateFiles::place(part.fileName(), target, overwrite, &error)) {
        printErr(error);
        return Failed;
    }
    part.setAutoRemove(false);
    QTextStream(stdout) << "backed up " << QFileInfo(path).absoluteFilePath() << " to " << target << " ("
                        << QFileInfo(target).size() << " bytes)\n";
    return Ok;
}
