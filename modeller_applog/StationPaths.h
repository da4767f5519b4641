#ifndef STATIONPATHS_H
#define STATIONPATHS_H

#include <QString>
#include <QStringList>

// Where the station keeps its database file KV_DATA, its log folder and the lock that lets one
// station run on one KV_DATA. The same rule serves the station and stationdb.
class StationPaths
{
public:
    enum class Source {
        Option,        // --data-dir DIR: DIR/KV_DATA and DIR/log
        WorkingFolder, // ./KV_DATA exists: that file; logs beside the executable if it may write there
        UserData       // neither: the user's data location for both
    };

    static const char *const DatabaseName;  // "KV_DATA"
    static const char *const DataDirOption; // "--data-dir"

    // The rule with every input given, so that it can be checked without this process's folders.
    static StationPaths resolve(const QString &dataDirOption, const QString &workingDir,
        const QString &executableDir, bool executableDirWritable, const QString &userDataDir);
    // The rule for this process: its working folder, its executable's folder and its
    // QStandardPaths::AppLocalDataLocation. Needs the application object.
    static StationPaths forProcess(const QString &dataDirOption);

    // Takes "--data-dir DIR" or "--data-dir=DIR" out of `arguments` into *dataDir (empty when
    // absent). False, with *error set, when the option is given without a folder or twice.
    static bool takeDataDir(QStringList *arguments, QString *dataDir, QString *error);

    Source source() const { return m_source; }
    QString dataFolder() const { return m_dataFolder; }
    QString databaseFile() const { return m_databaseFile; }
    QString logFolder() const { return m_logFolder; }
    QString lockFile() const { return m_databaseFile + QStringLiteral(".lock"); }

    // Creates the data folder, owner-only when it is new: KV_DATA holds the signing key.
    bool makeDataFolder() const;
    // The data folder and the log folder, owner-only when new (the log can tell what the key signed).
    // False with *error naming the first that could not be made.
    bool makeFolders(QString *error) const;

    // One line for the log: which KV_DATA and which log folder, and why.
    QString describe() const;

private:
    Source m_source = Source::UserData;
    QString m_dataFolder;
    QString m_databaseFile;
    QString m_logFolder;
};

#endif // STATIONPATHS_H
