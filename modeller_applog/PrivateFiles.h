#ifndef PRIVATEFILES_H
#define PRIVATEFILES_H

#include <QString>
#include <QStringList>

// The station's files hold the signing key or can give it away (KV_DATA, its backups, the logs):
// they are the owner's alone (folders 0700, files 0600, whatever the umask), and nothing is ever
// written through a symbolic link planted at one of their names. On Windows the modes are the
// folder's permissions; a link or reparse point is refused there too.
class QFile;

class PrivateFiles
{
public:
    // The words that name a link that was refused.
    static QString linkRefusal(const QString &path);
    static bool isLink(const QString &path);

    // Opens `path` for appending, made new if missing (owner-only), never through a link. A file that
    // is there already must be a regular file; a wider mode of it is taken back to 0600.
    // Returns the descriptor, or -1 with *error set. Unix only.
    static int openAppend(const QString &path, QString *error);

    // Takes an existing folder (0700) or file (0600) back to owner-only. False with *error when it is a
    // link, or another user's and wider. *done says what was changed (empty when nothing was).
    static bool tighten(const QString &path, bool folder, QString *done, QString *error);

    // The station's folders and files under its data and log folders, tightened as above (an empty
    // data folder: one that is not the station's alone, such as a working folder; its files are): the lines
    // for the log of what was changed, and of what could not be (for the operator and `check`).
    struct Report
    {
        QStringList changed;
        QStringList faults;
        QStringList faultPaths; // the folders and files of `faults`, for the operator
    };
    static Report tightenStationFiles(
        const QString &dataFolder, const QString &databaseFile, const QString &logFolder);
    // Same look, nothing changed: the lines name every folder or file that is wider than owner-only.
    static QStringList wideStationFiles(
        const QString &dataFolder, const QString &databaseFile, const QString &logFolder);

    // Puts the finished `part` at `target`. Without `overwrite` only where nothing is at that name,
    // link or not; with it, a regular file there is replaced, never a link. False with *error.
    static bool place(const QString &part, const QString &target, bool overwrite, QString *error);
    // Brings an open file's bytes to the disk, so that a power cut after it has its name leaves the whole
    // file. False with *error.
    static bool sync(QFile &file, QString *error);
    // Why `target` may not take an output file; empty when it may.
    static QString targetRefusal(const QString &target, bool overwrite);

private:
    PrivateFiles() = delete;
};

#endif // PRIVATEFILES_H
