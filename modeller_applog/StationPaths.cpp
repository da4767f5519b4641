#include "StationPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

const char *const StationPaths::DatabaseName = "KV_DATA";
const char *const StationPaths::DataDirOption = "--data-dir";

namespace {

// An absolute path ignores base: base /opt/st turns ../kv into /opt/kv but leaves /srv/kv as it
// is.
QString absolute(const QString &base, const QString &path)
{
    return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

bool makeFolder(const QString &path, bool ownerOnly)
{
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    // Only a folder created here is restricted; one that already existed returned above with its
    // permissions unchanged.
    if (ownerOnly)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// Whether the station may write beside its executable. On Windows the file attributes do not tell
// (Program Files is not read-only, only closed to users): try it.
bool folderWritable(const QString &path)
{
#ifdef Q_OS_WIN
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral("write-test")));
    return probe.open();
#else
    return QFileInfo(path).isWritable();
#endif
}

} // namespace

StationPaths StationPaths::resolve(const QString &dataDirOption, const QString &workingDir,
    const QString &executableDir, bool executableDirWritable, const QString &userDataDir)
{
    const QString name = QString::fromLatin1(DatabaseName);
    const QString log = QStringLiteral("log");
    StationPaths p;
    if (!dataDirOption.isEmpty()) {
        p.m_source = Source::Option;
        p.m_dataFolder = absolute(workingDir, dataDirOption);
        p.m_logFolder = absolute(p.m_dataFolder, log);
    } else if (QFileInfo(absolute(workingDir, name)).isFile()) {
        p.m_source = Source::WorkingFolder;
        p.m_dataFolder = absolute(workingDir, QStringLiteral("."));
        // Beside the executable as always, unless the program is installed where it may not write.
        p.m_logFolder = absolute(executableDirWritable ? executableDir : p.m_dataFolder, log);
    } else {
        p.m_source = Source::UserData;
        // Without a user data location the working folder serves, so the path never becomes empty.
        p.m_dataFolder = absolute(workingDir, userDataDir.isEmpty() ? QStringLiteral(".") : userDataDir);
        p.m_logFolder = absolute(p.m_dataFolder, log);
    }
    p.m_databaseFile = absolute(p.m_dataFolder, name);
    return p;
}

StationPaths StationPaths::forProcess(const QString &dataDirOption)
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    return resolve(dataDirOption, QDir::currentPath(), exeDir, folderWritable(exeDir),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

bool StationPaths::takeDataDir(QStringList *arguments, QString *dataDir, QString *error)
{
    const QString option = QString::fromLatin1(DataDirOption);
    const QString withValue = option + QLatin1Char('=');
    dataDir->clear();
    bool seen = false;
    // i moves only past arguments that stay. In {prog, --data-dir, /d, -x} two entries are erased
    // at i = 1, and -x, now at 1, is looked at next.
    for (int i = 0; i < arguments->size();) {
        const QString arg = arguments->at(i);
        QString value;
        int taken = 1;
        if (arg == option) {
            if (i + 1 >= arguments->size() || arguments->at(i + 1).isEmpty()) {
                *error = QStringLiteral("%1 needs a folder").arg(option);
                return false;
            }
            value = arguments->at(i + 1);
            taken = 2;
        } else if (arg.startsWith(withValue)) {
            value = arg.mid(withValue.size());
            if (value.isEmpty()) {
                *error = QStringLiteral("%1 needs a folder").arg(option);
                return false;
            }
        } else {
            ++i;
            continue;
        }
        if (seen) {
            *error = QStringLiteral("%1 is given twice").arg(option);
            return false;
        }
        seen = true;
        *dataDir = value;
        arguments->erase(arguments->begin() + i, arguments->begin() + i + taken);
    }
    return true;
}

bool StationPaths::makeDataFolder() const
{
    return makeFolder(m_dataFolder, true);
}

bool StationPaths::makeFolders(QString *error) const
{
    if (!makeDataFolder()) {
        *error = m_dataFolder;
        return false;
    }
    if (!makeFolder(m_logFolder, true)) {
        *error = m_logFolder;
        return false;
    }
    return true;
}

QString StationPaths::describe() const
{
    QString why;
    switch (m_source) {
    case Source::Option: why = QString::fromLatin1(DataDirOption); break;
    case Source::WorkingFolder: why = QStringLiteral("working folder"); break;
    case Source::UserData: why = QStringLiteral("user data folder"); break;
    }
    return QStringLiteral("KV_DATA: %1, log folder: %2 (%3)").arg(m_databaseFile, m_logFolder, why);
}
