/*
 * Tests where the station keeps its data, how the --data-dir option is taken from the arguments,
 * where the tool's ini file is looked up, and how the lock file beside the database behaves. Path
 * tests build small folder trees below a temporary root and compare full paths. Lock tests take
 * the lock from this process, from a record left by an ended one, and from a shell that is killed
 * while holding it. They depend on scopes: a StationLock gives up its lock when destroyed, so
 * checks on what is left behind stand after the closing brace.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include "StationLock.h"
#include "StationPaths.h"
#include "ToolSettings.h"

// QTest::addColumn() and QFETCH carry values through QMetaType, so the enum must be declared here,
// outside any namespace and before its first use as a column.
Q_DECLARE_METATYPE(StationPaths::Source)

namespace {

// Makes an empty file, or empties an existing one. A failed QVERIFY here marks the test as failed
// but returns only from this helper; the calling test goes on.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

// The rule that picks KV_DATA and the log folder, on folders made for each case.
class TestStationPaths : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void takeDataDir_data();
    void takeDataDir();
    void makeFoldersOwnerOnly();
    void toolIniLookup_data();
    void toolIniLookup();
    void lockHeldUntilReleased();
    void lockOfAGoneProcessTakenOver();
    void lockInUnwritableFolder();
    void lockOfAKilledHolderIsFree();
    void symlinkAtLockRefused();
};

void TestStationPaths::resolve_data()
{
    // Folders below one temporary root: work (the working folder), bin (the executable's), user
    // (the user's data location), opt (a --data-dir folder). "work/KV_DATA" is made when asked.
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("kvDataInWork");
    QTest::addColumn<bool>("binWritable");
    QTest::addColumn<StationPaths::Source>("source");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("log");

    using S = StationPaths::Source;
    QTest::newRow("working folder KV_DATA, logs beside the program")
        << QString() << true << true << S::WorkingFolder << "work/KV_DATA"
        << "bin/log";
    // Only the log folder depends on binWritable: it moves from bin/log to work/log, while the
    // database stays in the working folder.
    QTest::newRow("working folder KV_DATA, program folder read-only")
        << QString() << true << false << S::WorkingFolder << "work/KV_DATA"
        << "work/log";
    QTest::newRow("no KV_DATA: user data location")
        << QString() << false << true << S::UserData << "user/KV_DATA"
        << "user/log";
    // The @ stands for the temporary root, whose path is not known until resolve() runs and
    // replaces it.
    QTest::newRow("option over the working folder") << "@/opt" << true << true << S::Option << "opt/KV_DATA"
                                                    << "opt/log";
    QTest::newRow("option over the user data location")
        << "@/opt" << false << false << S::Option << "opt/KV_DATA"
        << "opt/log";
    // The folder sub is never made, so the path has to be cleaned as text: work/sub/../data
    // becomes work/data.
    QTest::newRow("relative option is below the working folder")
        << "sub/../data" << false << true << S::Option << "work/data/KV_DATA"
        << "work/data/log";
    // Without cleaning, the slash would give opt//KV_DATA and fail the text comparison.
    QTest::newRow("option with a trailing slash") << "@/opt/" << true << true << S::Option << "opt/KV_DATA"
                                                  << "opt/log";
}

void TestStationPaths::resolve()
{
    QFETCH(QString, option);
    QFETCH(bool, kvDataInWork);
    QFETCH(bool, binWritable);
    QFETCH(StationPaths::Source, source);
    QFETCH(QString, database);
    QFETCH(QString, log);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    for (const char *name : {"work", "bin", "user", "opt"})
        QVERIFY(dir.mkdir(QString::fromLatin1(name)));
    if (kvDataInWork)
        touch(dir.filePath(QStringLiteral("work/KV_DATA")));
    // A KV_DATA in the user's folder never outranks the working folder's.
    touch(dir.filePath(QStringLiteral("user/KV_DATA")));
    option.replace(QLatin1Char('@'), root.path());

    // Whether the program folder is writable is passed in as a value, so the read-only rows need
    // no change of file modes, which would not stop a test run as root.
    const StationPaths p = StationPaths::resolve(option, dir.filePath(QStringLiteral("work")),
        dir.filePath(QStringLiteral("bin")), binWritable, dir.filePath(QStringLiteral("user")));
    QCOMPARE(p.source(), source);
    QCOMPARE(p.databaseFile(), dir.filePath(database));
    QCOMPARE(p.logFolder(), dir.filePath(log));
    // The lock follows the database, not the log folder: work/KV_DATA goes with work/KV_DATA.lock
    // even when the logs are in bin/log.
    QCOMPARE(p.lockFile(), dir.filePath(database) + QStringLiteral(".lock"));
    QVERIFY2(p.describe().contains(
                 QStringLiteral("KV_DATA: %1, log folder: %2").arg(p.databaseFile(), p.logFolder())),
        qPrintable(p.describe()));
}

// In rows with ok false the last two columns are only fillers; takeDataDir() does not compare
// them.
void TestStationPaths::takeDataDir_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<QStringList>("rest");

    const QString prog = QStringLiteral("vidstation");
    QTest::newRow("absent") << QStringList {prog, QStringLiteral("-x")} << true << QString()
                            << QStringList {prog, QStringLiteral("-x")};
    QTest::newRow("separate") << QStringList {prog, QStringLiteral("--data-dir"), QStringLiteral("/d e"),
        QStringLiteral("-x")} << true
                              << "/d e" << QStringList {prog, QStringLiteral("-x")};
    QTest::newRow("joined") << QStringList {prog, QStringLiteral("--data-dir=rel/d")} << true << "rel/d"
                            << QStringList {prog};
    QTest::newRow("no folder at the end")
        << QStringList {prog, QStringLiteral("--data-dir")} << false << QString() << QStringList();
    // With the joined form, the argument after an empty value must not be used as the folder, so x
    // does not rescue this row.
    QTest::newRow("empty folder") << QStringList {prog, QStringLiteral("--data-dir="), QStringLiteral("x")}
                                  << false << QString() << QStringList();
    QTest::newRow("empty separate folder")
        << QStringList {prog, QStringLiteral("--data-dir"), QString()} << false << QString() << QStringList();
    // A second --data-dir is an error even when the two are written in different forms; neither
    // wins silently.
    QTest::newRow("twice") << QStringList {prog, QStringLiteral("--data-dir=a"), QStringLiteral("--data-dir"),
        QStringLiteral("b")}
                           << false << QString() << QStringList();
    // The name must match whole, or up to the equals sign. A plain prefix test would wrongly catch
    // --data-directory.
    QTest::newRow("another option's value is not taken")
        << QStringList {prog, QStringLiteral("--data-directory")} << true << QString()
        << QStringList {prog, QStringLiteral("--data-directory")};
}

void TestStationPaths::takeDataDir()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ok);
    QFETCH(QString, dataDir);
    QFETCH(QStringList, rest);

    // Starts with a wrong value so that the "absent" row shows the output being cleared, not just
    // left alone.
    QString found = QStringLiteral("stale");
    QString error;
    // The list is edited in place: on success the option and its value are gone and the other
    // arguments keep their order, program name included.
    QCOMPARE(StationPaths::takeDataDir(&arguments, &found, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (ok) {
        QCOMPARE(found, dataDir);
        QCOMPARE(arguments, rest);
    }
}

void TestStationPaths::makeFoldersOwnerOnly()
{
#ifdef Q_OS_WIN
    // Windows keeps the folders under a user's profile to that user by their access lists.
    QSKIP("POSIX file modes");
#endif
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Neither new nor new/data exists yet, so makeFolders() has to create the whole chain down to
    // the log folder.
    const StationPaths p =
        StationPaths::resolve(QStringLiteral("new/data"), root.path(), root.path(), true, QString());
    QString error;
    QVERIFY(p.makeFolders(&error));
    QVERIFY(QFileInfo(p.logFolder()).isDir());
    const QFile::Permissions perms = QFileInfo(p.dataFolder()).permissions();
    QVERIFY(perms & QFile::WriteOwner);
    // Group and others may neither read nor write the data folder, whatever the umask of the test
    // run.
    QVERIFY(!(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)));

    // A file where the log folder should be is named.
    const StationPaths blocked =
        StationPaths::resolve(QStringLiteral("blocked"), root.path(), root.path(), true, QString());
    // The data folder itself is fine here; only the log path is taken by a file, so the error has
    // to name that path and not its parent.
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("blocked")));
    touch(blocked.logFolder());
    QVERIFY(!blocked.makeFolders(&error));
    QCOMPARE(error, blocked.logFolder());
}

void TestStationPaths::toolIniLookup_data()
{
    QTest::addColumn<bool>("inWork");
    QTest::addColumn<bool>("inData");
    QTest::addColumn<QString>("expected");

    QTest::newRow("working folder first") << true << true << "work";
    QTest::newRow("then the data location") << false << true << "data";
    // With no file in either place a path is still returned, the one in the data location, so a
    // caller must not take a result as proof that the file exists.
    QTest::newRow("neither: the data location is named") << false << false << "data";
}

void TestStationPaths::toolIniLookup()
{
    QFETCH(bool, inWork);
    QFETCH(bool, inData);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkdir(QStringLiteral("work")) && dir.mkdir(QStringLiteral("data")));
    const QString name = QString::fromLatin1(ToolSettings::FileName);
    if (inWork)
        touch(dir.filePath(QStringLiteral("work/") + name));
    if (inData)
        touch(dir.filePath(QStringLiteral("data/") + name));
    // The result is compared as text, so cleanPath() first removes differences such as doubled
    // slashes.
    QCOMPARE(QDir::cleanPath(ToolSettings::iniPath(
                 dir.filePath(QStringLiteral("work")), dir.filePath(QStringLiteral("data")))),
        dir.filePath(expected + QLatin1Char('/') + name));
}

void TestStationPaths::lockHeldUntilReleased()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString file = root.filePath(QStringLiteral("KV_DATA.lock"));
    {
        // The inner scope ends the first lock by its destructor; the checks below it rely on that.
        StationLock first(file);
        QCOMPARE(first.acquire(), StationLock::Result::Locked);
        // Aged far beyond QLockFile's default 30 seconds: still held.
        QFile lockFile(file);
        // setFileTime() needs an open file, and ReadWrite opens it without emptying the record
        // inside. On POSIX a lock of the flock kind belongs to the handle that took it, so closing
        // this other handle does not free it.
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        QVERIFY(lockFile.setFileTime(
            QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        lockFile.close();
        // Two lock objects in one process must exclude each other just as two stations do.
        StationLock second(file);
        QCOMPARE(second.acquire(), StationLock::Result::HeldByAnother);
    }
    // Release removes the file as well, so a normal end leaves no record for the next start to
    // judge.
    QVERIFY(!QFileInfo::exists(file));
    StationLock third(file);
    QCOMPARE(third.acquire(), StationLock::Result::Locked);
}

void TestStationPaths::lockOfAGoneProcessTakenOver()
{
#ifdef Q_OS_WIN
    // tst_windows takes over the lock of a killed station on Windows.
    QSKIP("POSIX programs (true)");
#endif
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The id of a process that has ended and been reaped.
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    QVERIFY(gone.waitForStarted(10000));
    // Read before waiting for the end, because QProcess reports 0 once the process has finished.
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished(10000));

    // What a killed station leaves behind: its process id, program and host.
    const QString file = root.filePath(QStringLiteral("KV_DATA.lock"));
    QFile lockFile(file);
    QVERIFY(lockFile.open(QIODevice::WriteOnly));
    // One value per line, process id first. Nobody holds a kernel lock on this file, so only the
    // text speaks for a holder.
    lockFile.write(
        QByteArray::number(deadPid) + "\nvidstation\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    lockFile.close();

    StationLock lock(file);
    QCOMPARE(lock.acquire(), StationLock::Result::Locked);
    QFile held(file);
    QVERIFY(held.open(QIODevice::ReadOnly));
    // After the takeover the first line must hold this process's id in place of the dead one.
    // readLine() keeps the line feed, hence trimmed().
    QCOMPARE(held.readLine().trimmed().toLongLong(), QCoreApplication::applicationPid());
}

void TestStationPaths::lockInUnwritableFolder()
{
    // Not even root can make a folder there, so the lock file cannot be created. That must be told
    // apart from a lock held by another station.
    StationLock lock(QStringLiteral("/proc/no-such-folder/KV_DATA.lock"));
    QCOMPARE(lock.acquire(), StationLock::Result::Unavailable);
}

// The kernel lock goes with its process, whatever the file still says: util-linux's flock(1)
// takes the same kind of lock as a station.
void TestStationPaths::lockOfAKilledHolderIsFree()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX programs (sh, flock)");
#endif
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString file = root.filePath(QStringLiteral("KV_DATA.lock"));
    QFile lockFile(file);
    QVERIFY(lockFile.open(QIODevice::WriteOnly));
    // The record names this test, which stays alive throughout. A check by process id alone would
    // therefore call the lock held even after the shell is killed.
    lockFile.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nvidstation\n"
        + QSysInfo::machineHostName().toUtf8() + '\n');
    lockFile.close();
    QProcess holder;
    // Complaints from the shell, such as a missing flock program, show up in the test's own error
    // output.
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The shell becomes the sleep that holds the lock, so killing the process frees it.
    holder.start(QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\"; flock 9; echo held; exec sleep 60"), file});
    QVERIFY(holder.waitForStarted(10000));
    // The shell prints "held" only after flock has returned, so the first output means that the
    // lock is taken. Trying earlier would be a race.
    QVERIFY(holder.waitForReadyRead(10000));
    {
        StationLock held(file);
        QCOMPARE(held.acquire(), StationLock::Result::HeldByAnother);
        // The shell never writes its own id to the file, so the text naming this test's process
        // shows that holder() reports the record and not the real owner of the kernel lock.
        QCOMPARE(held.holder(),
            QStringLiteral("process %1 on %2")
                .arg(QCoreApplication::applicationPid())
                .arg(QSysInfo::machineHostName()));
    }
    // kill() gives the process no chance to clean up, so the file stays. Waiting for its end makes
    // sure that its handle, and the lock with it, is gone before the next attempt.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    StationLock lock(file);
    QCOMPARE(lock.acquire(), StationLock::Result::Locked);
    // A takeover is reported through takenOver(), and the wording is tested because it is meant to
    // be read.
    QVERIFY2(lock.takenOver().contains(QStringLiteral("has ended")), qPrintable(lock.takenOver()));
}

void TestStationPaths::symlinkAtLockRefused()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX symbolic links");
#endif
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString file = root.filePath(QStringLiteral("KV_DATA.lock"));
    const QString target = root.filePath(QStringLiteral("target"));
    touch(target);
    QVERIFY(QFile::link(target, file));
    {
        StationLock lock(file);
        QCOMPARE(lock.acquire(), StationLock::Result::Refused);
        // The Chinese text says "is a symbolic link"; it must match exactly.
        QCOMPARE(lock.operatorCause(), QStringLiteral("是符号链接"));
    }
    // Both checks run after the lock object is destroyed: nothing was written through the link to
    // its target, and the refused lock did not remove a link that it had not made.
    QCOMPARE(QFileInfo(target).size(), qint64(0));
    QVERIFY(QFileInfo(file).isSymLink());
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestStationPaths)
#include "tst_stationpaths.moc"
