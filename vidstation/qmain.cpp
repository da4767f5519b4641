#include "qmain.h"

#include "AppLog.h"
#include "CommandLine.h"
#include "DatabaseGate.h"
#include "DisplayCheck.h"
#include "ExitStatus.h"
#include "FileWatch.h"
#include "LoginDlg.h"
#include "MainWindow.h"
#include "PrivateFiles.h"
#include "SettingKeys.h"
#include "SettingRules.h"
#include "SignKey.h"
#include "SignalWatcher.h"
#include "SqliteAssistant.h"
#include "StationLock.h"
#include "StationOptions.h"
#include "StationPaths.h"
#include "StationSetup.h"
#include "SystemdNotifier.h"
#include "frmMessageBox.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {
void loadSignKey(const db::SettingsRead &settings)
{
    const QByteArray key = settings.value(SettingKeys::SignKey).toUtf8();
    if (SignKey::isValid(key)) {
        SignKey::set(key);
        qDebug() << "SignKey loaded";
    } else {
        qDebug() << "SignKey is missing or not six digits: no frame will be sent to the server";
    }
}

// The code the station registers with, for the start's first log line, which is written before the
// database is opened (so that a lock or database fault is logged after it). Read-only and silent: a
// file that is missing, busy or not a station database gives the default; the real read follows.
QString peekStationCode(const QString &databaseFile)
{
    const QString stored = DatabaseGate::peek(databaseFile, StationCode);
    return SettingRules::isValid(StationCode, stored) ? stored : QString(SettingKeys::StationCodeDefault);
}

// A code the server could not tell from another gate's, or could not read, is not sent: the station
// registers as the default and the log says why.
void loadStationCode(const db::SettingsRead &settings, const QString &announced)
{
    const QString stored = settings.value(StationCode);
    if (SettingRules::isValid(StationCode, stored)) {
        DataBase_StationCode = stored;
    } else {
        DataBase_StationCode = SettingKeys::StationCodeDefault;
        if (stored.isEmpty())
            qDebug().noquote() << "StationCode is not set: registering as" << DataBase_StationCode;
        else
            // Quoted and escaped: the value broke the rule, so it may hold anything.
            qDebug() << "StationCode" << stored.left(40) << "is not"
                     << qPrintable(SettingRules::rule(StationCode) + QStringLiteral(": registering as"))
                     << qPrintable(DataBase_StationCode);
    }
    if (DataBase_StationCode != announced)
        qDebug().noquote() << "StationCode:" << DataBase_StationCode;
}

// How long a box that ends the start stays before it closes itself: an unattended start leaves no
// box behind. VIDSTATION_START_BOX_MS shortens it (the tests do).
int startBoxMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VIDSTATION_START_BOX_MS", &ok);
    return ok && ms >= 0 ? ms : 5000;
}

// One line on the standard error and in the log, then the box; `kind` as frmMessageBox takes it.
void showStartFailure(const QString &text, const QString &detail, int kind)
{
    std::fprintf(
        stderr, "vidstation: %s (%s)\n", text.toLocal8Bit().constData(), detail.toLocal8Bit().constData());
    qDebug().noquote() << text << detail;
    frmMessageBox *box = new frmMessageBox;
    box->SetMessage(text, kind);
    QTimer::singleShot(startBoxMs(), box, &QWidget::close);
    box->exec();
}

// False when the start must end; *status is then the exit status.
bool takeLock(StationLock &lock, int *status)
{
    const QString name = QFileInfo(lock.fileName()).fileName();
    switch (lock.acquire()) {
    case StationLock::Result::Locked:
        if (!lock.takenOver().isEmpty())
            qWarning().noquote() << "took over" << lock.fileName() << "left behind:" << lock.takenOver();
        return true;
    case StationLock::Result::HeldByAnother:
        showStartFailure(QStringLiteral("程序已在运行"),
            lock.fileName() + QStringLiteral(", held by ") + lock.holder(), 0);
        *status = ExitStatus::AlreadyRunning;
        return false;
    case StationLock::Result::Refused:
        showStartFailure(QStringLiteral("锁文件%1不是普通文件: %2").arg(name, lock.operatorCause()),
            lock.fileName() + QStringLiteral(": ") + lock.errorText(), 2);
        *status = ExitStatus::LockUnavailable;
        return false;
    case StationLock::Result::Unavailable: break;
    }
    // Without the lock a second station could drain the same outbox: no start without it.
    showStartFailure(QStringLiteral("锁文件%1无法使用: %2").arg(name, lock.operatorCause()),
        lock.fileName() + QStringLiteral(": ") + lock.errorText(), 2);
    *status = ExitStatus::LockUnavailable;
    return false;
}
} // namespace

int qMain(int argc, char **argv)
{
    // Before the application object: --help and --version need no display, and without one the
    // X11 plug-in would abort the process rather than end it with a status the unit understands.
    StationOptions options;
    int status = 0;
    if (!options.parse(CommandLine::arguments(argc, argv), &status))
        return status;
    if (DisplayCheck::missing()) {
        std::fprintf(stderr, "%s\n",
            DisplayCheck::message(QString::fromLatin1(StationOptions::Program)).toLocal8Bit().constData());
        return ExitStatus::NoDisplay;
    }
    QApplication a(argc, argv);
    Q_INIT_RESOURCE(image);
    SignalWatcher signalWatcher;

    const StationPaths paths = StationPaths::forProcess(options.dataDir());
    QString missingFolder;
    paths.makeFolders(&missingFolder); // a log folder that cannot be made shows as a write error below
    const QString announcedCode = peekStationCode(paths.databaseFile());
    AppLog::setFolder(paths.logFolder());
    // Tests make the day's limit of a log file small; unset, it is the default.
    AppLog::setDayLimit(qEnvironmentVariableIntValue("VIDSTATION_LOG_DAY_LIMIT"));
    Singleton<AppLog>::getInstance().start();
    qDebug().noquote() << CommandLine::versionText(QString::fromLatin1(StationOptions::Program))
            + QLatin1Char(',')
                       << paths.describe() + QStringLiteral(", StationCode:") << announcedCode;
    const QString logError = AppLog::writeError();
    // KV_DATA holds the signing key and the logs tell what it signed: the owner's alone, also where
    // the folder was made by hand or a file copied in with wider modes.
    const PrivateFiles::Report modes = PrivateFiles::tightenStationFiles(
        paths.source() == StationPaths::Source::WorkingFolder ? QString() : paths.dataFolder(),
        paths.databaseFile(), paths.logFolder());
    for (const QString &line : modes.changed)
        qDebug().noquote() << "made owner-only:" << line;
    for (const QString &line : modes.faults)
        qWarning().noquote() << line;
    DataBase_WideFiles = modes.faultPaths;

    StationLock lock(paths.lockFile());
    if (!takeLock(lock, &status))
        return status;
    // A lock file removed (or replaced) under the running station keeps no second one out: taken
    // again on the file at the name (below). Watched from the moment it is held.
    FileWatch lockWatch(lock.fileName());

    // The database object holds the file's name for the workers; no connection is made on this thread.
    m_SqliteAssistant = new SqliteAssistant(nullptr);
    m_SqliteAssistant->setDatabaseName(paths.databaseFile());
    // Without a usable database nobody can log in and nothing can be stored: one box that names the
    // file, then the end, rather than the reader and server boxes that would send the operator astray.
    db::SettingsRead settings;
    if (!DatabaseGate::open(paths.databaseFile(),
            {StationCode, SettingKeys::LogKeepDays, ServerIP, ServerProt, ComName, ComBund,
                SettingKeys::SignKey, SettingKeys::ReplySignature},
            &settings))
        return ExitStatus::DatabaseUnusable;

    loadStationCode(settings, announcedCode);
    // Days of log files kept besides today's: a fault late at night keeps its evidence.
    LogKeepDay = SettingRules::days(SettingKeys::LogKeepDays, settings.value(SettingKeys::LogKeepDays));
    Singleton<AppLog>::getInstance().onClearLogFile(paths.logFolder(), LogKeepDay);
    AppLog::setDailyCleanup(LogKeepDay);
    DataBase_ServerIP = settings.value(ServerIP);
    DataBase_ServerProt = settings.value(ServerProt);
    DataBase_ComName = settings.value(ComName);
    DataBase_ComBund = settings.value(ComBund);
    qDebug() << DataBase_ServerIP;
    qDebug() << DataBase_ServerProt;
    qDebug() << DataBase_ComName;
    qDebug() << DataBase_ComBund;
    loadSignKey(settings);
    // Anything but "off" checks: a value mistyped must not open the door.
    DataBase_ReplySignatureChecked =
        settings.value(SettingKeys::ReplySignature) != SettingKeys::ReplySignatureOff;
    if (!DataBase_ReplySignatureChecked)
        qDebug() << "ReplySignature is off: the server's replies are not checked for its signature";

    // A kiosk is touched, not pointed at: no hover colours that stick to the last button touched.
    myHelper::SetKioskMode(options.kiosk());
    myHelper::SetStyle(QStringLiteral("blue"));

    // The station itself, from the settings just read; the windows are views of it.
    LoginDlg w(vidstation::buildStationCore(m_SqliteAssistant), nullptr, options.kiosk());
    // Should another station have taken the lock first, this one ends.
    QObject::connect(&lockWatch, &FileWatch::replaced, &w, [&lock, &lockWatch, &w] {
        const StationLock::Result result = lock.retake();
        if (result == StationLock::Result::Locked) {
            qWarning().noquote() << lock.fileName() << "was removed or replaced: the lock is taken again";
            lockWatch.rearm();
            w.mainWindow()->ShowStationFault(
                QStringLiteral("lockFile"), QStringLiteral("锁文件被删除,已恢复"));
            return;
        }
        qWarning().noquote() << lock.fileName() << "was removed or replaced and cannot be taken again:"
                             << (result == StationLock::Result::HeldByAnother
                                        ? QStringLiteral("held by ") + lock.holder()
                                        : lock.errorText());
        if (result == StationLock::Result::HeldByAnother) {
            QCoreApplication::exit(ExitStatus::AlreadyRunning);
            return;
        }
        lockWatch.rearm();
        w.mainWindow()->ShowStationFault(
            QStringLiteral("lockFile"), QStringLiteral("锁文件被删除,无法重新创建: ") + lock.operatorCause());
    });
    // Ended at the kiosk with the administrator's password: on purpose, not restarted by the unit.
    QObject::connect(
        &w, &LoginDlg::kioskEnded, &w, [] { QCoreApplication::exit(ExitStatus::ClosedByAdmin); });
    SystemdNotifier notifier;
    notifier.readyWhenShown({&w, w.mainWindow()});
    w.show();
    if (!logError.isEmpty()) {
        // Queued: the links are up and work on while the box waits for the operator.
        QTimer::singleShot(0, &w, [folder = paths.logFolder()] {
            myHelper::ShowMessageBoxError(QStringLiteral("日志无法写入,请检查日志目录:") + folder);
        });
    }
    return a.exec();
}
