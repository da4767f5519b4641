#include "qmain.h"

#include "AppLog.h"
#include "DatabaseGate.h"
#include "ExitStatus.h"
#include "LoginDlg.h"
#include "SettingKeys.h"
#include "SignKey.h"
#include "SignalWatcher.h"
#include "SqliteAssistant.h"
#include "StationLock.h"
#include "StationPaths.h"
#include "frmMessageBox.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {
void loadSignKey()
{
    const QByteArray key = m_SqliteAssistant->Select_SystemConfigInfo(SettingKeys::SignKey).toUtf8();
    if (SignKey::isValid(key)) {
        SignKey::set(key);
        qDebug() << "SignKey loaded";
    } else {
        qDebug() << "SignKey is missing or not six digits: no frame will be sent to the server";
    }
}

const char *const kUsage =
    "usage: vidstation [--data-dir DIR]\n"
    "  --data-dir DIR   use DIR/KV_DATA and write the log files to DIR/log\n"
    "Without it: ./KV_DATA if the working folder holds one (logs beside the executable where it\n"
    "may write, else ./log), otherwise KV_DATA and log in the user's data folder.\n";

// --help and --version are answered before the application object needs a display.
bool answeredInformation(int argc, char **argv, int *status)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            *status = 0;
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vidstation %s\n", STATION_VERSION);
            *status = 0;
            return true;
        }
    }
    return false;
}

void showAlreadyRunning(const QString &lockFile)
{
    const QString text = QStringLiteral("程序已在运行");
    std::fprintf(stderr, "vidstation: %s (%s)\n", text.toLocal8Bit().constData(), lockFile.toLocal8Bit().constData());
    qDebug().noquote() << text << lockFile;
    // Closes itself, so that an unattended start leaves no box behind.
    frmMessageBox *box = new frmMessageBox;
    box->SetMessage(text, 0);
    QTimer::singleShot(5000, box, &QWidget::close);
    box->exec();
}
}

int qMain(int argc, char **argv)
{
    int status = 0;
    if (answeredInformation(argc, argv, &status))
        return status;
    QApplication a(argc, argv);
    Q_INIT_RESOURCE(image);
    SignalWatcher signalWatcher;

    QStringList arguments = a.arguments();
    QString dataDir;
    QString argumentError;
    if (!StationPaths::takeDataDir(&arguments, &dataDir, &argumentError)) {
        std::fprintf(stderr, "vidstation: %s\n%s", argumentError.toLocal8Bit().constData(), kUsage);
        return ExitStatus::Usage;
    }
    const StationPaths paths = StationPaths::forProcess(dataDir);
    QString missingFolder;
    paths.makeFolders(&missingFolder); // a log folder that cannot be made shows as a write error below
    AppLog::setFolder(paths.logFolder());
    Singleton<AppLog>::getInstance().start();
    qDebug().noquote() << paths.describe();
    Singleton<AppLog>::getInstance().onClearLogFile(paths.logFolder(), LogKeepDay);
    AppLog::setDailyCleanup(LogKeepDay);
    const QString logError = AppLog::writeError();

    StationLock lock(paths.lockFile());
    const StationLock::Result locked = lock.acquire();
    if (locked == StationLock::Result::HeldByAnother) {
        showAlreadyRunning(lock.fileName());
        return ExitStatus::AlreadyRunning;
    }
    if (locked == StationLock::Result::Unavailable)
        qWarning().noquote() << "cannot create the lock file" << lock.fileName() << "; starting without it";

    m_SqliteAssistant = new SqliteAssistant(nullptr);
    m_SqliteAssistant->setDatabaseName(paths.databaseFile());
    // Without a usable database nobody can log in and nothing can be stored: one box that names the
    // file, then the end, rather than the reader and server boxes that would send the operator astray.
    if (!DatabaseGate::open(*m_SqliteAssistant))
        return ExitStatus::DatabaseUnusable;
    m_SqliteAssistant->setNotifier([](SqliteAssistant::Notice notice, const QString &text) {
        if (notice == SqliteAssistant::Notice::Error)
            myHelper::ShowMessageBoxError(text);
        else
            myHelper::ShowMessageBoxInfo(text);
    });

    DataBase_ServerIP = m_SqliteAssistant->Select_SystemConfigInfo(ServerIP);
    DataBase_ServerProt = m_SqliteAssistant->Select_SystemConfigInfo(ServerProt);
    DataBase_ComName = m_SqliteAssistant->Select_SystemConfigInfo(ComName);
    DataBase_ComBund = m_SqliteAssistant->Select_SystemConfigInfo(ComBund);
    qDebug() << DataBase_ServerIP;
    qDebug() << DataBase_ServerProt;
    qDebug() << DataBase_ComName;
    qDebug() << DataBase_ComBund;
    loadSignKey();

    myHelper::SetStyle(QStringLiteral("blue"));

    LoginDlg w(nullptr);
    w.show();
    if (!logError.isEmpty()) {
        // Queued: the links are up and work on while the box waits for the operator.
        QTimer::singleShot(0, &w, [folder = paths.logFolder()] {
            myHelper::ShowMessageBoxError(QStringLiteral("日志无法写入,请检查日志目录:") + folder);
        });
    }
    return a.exec();
}
