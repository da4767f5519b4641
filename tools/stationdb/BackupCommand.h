#ifndef BACKUPCOMMAND_H
#define BACKUPCOMMAND_H

#include <QString>
#include <QStringList>

// `stationdb backup FILE`: one consistent copy of the database file, also of a running station's.
// The station's file keeps a write-ahead log beside it while it runs, so a plain file copy of KV_DATA
// alone may miss the latest bindings or be torn half-way through a checkpoint; this copy is read in
// one read transaction (SQLite's VACUUM INTO), checked, synced and only then given its name.
class BackupCommand
{
public:
    // `args` are the words after "backup" (without --file / --data-dir); the exit status of stationdb.
    // A name that is taken (by a file or a link) is refused unless `overwrite`, which still refuses a link.
    static int run(const QString &path, const QStringList &args, bool overwrite = false);

private:
    BackupCommand() = delete;
};

#endif // BACKUPCOMMAND_H
