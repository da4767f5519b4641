/*
 * Checks argument handling on two levels. The table-driven tests call DisplayCheck, CommandLine
 * and StationOptions inside this process and compare return values, status codes and parsed values
 * with each row. The other tests start the built executables through runProgram, in an environment
 * stripped by withoutDisplay, and compare exit code, standard output and standard error. Ran
 * carries those three results back, with an exit code of -1 when no normal exit took place.
 */
#include <QtTest>

#include <QProcess>

#include "CommandLine.h"
#include "DisplayCheck.h"
#include "ExitStatus.h"
#include "StationOptions.h"
#include "stationrun.h"

// The command-line rules every program shares, the station's own options, and the real programs
// started without a display.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first and then runs its partner once per row, so the
    // two names must stay matched and each QFETCH must name a column with the type declared for
    // it.
    void displayMissing_data();
    void displayMissing();
    void parse_data();
    void parse();
    void stationOptions_data();
    void stationOptions();
    void programs_data();
    void programs();
    void stationWithoutDisplay_data();
    void stationWithoutDisplay();
};

void TestCommandLine::displayMissing_data()
{
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<bool>("missing");
    QTest::newRow("default platform, nothing set") << QByteArray() << QByteArray() << QByteArray() << true;
    QTest::newRow("xcb, nothing set") << QByteArray("xcb") << QByteArray() << QByteArray() << true;
    // A platform may carry options after a colon: "xcb:nomitshm" still counts as xcb and needs a
    // display.
    QTest::newRow("xcb with options") << QByteArray("xcb:nomitshm") << QByteArray() << QByteArray() << true;
    QTest::newRow("wayland, nothing set") << QByteArray("wayland") << QByteArray() << QByteArray() << true;
    // A semicolon separates platforms to be tried. The display is missing only if no entry can do
    // without one, so "wayland;xcb" is true here while "xcb;offscreen" below is false.
    QTest::newRow("wayland then xcb") << QByteArray("wayland;xcb") << QByteArray() << QByteArray() << true;
    QTest::newRow("xcb, DISPLAY") << QByteArray("xcb") << QByteArray(":0") << QByteArray() << false;
    QTest::newRow("default, WAYLAND_DISPLAY")
        << QByteArray() << QByteArray() << QByteArray("wayland-0") << false;
    QTest::newRow("offscreen") << QByteArray("offscreen") << QByteArray() << QByteArray() << false;
    QTest::newRow("xcb then offscreen")
        << QByteArray("xcb;offscreen") << QByteArray() << QByteArray() << false;
    QTest::newRow("framebuffer") << QByteArray("linuxfb") << QByteArray() << QByteArray() << false;
}

void TestCommandLine::displayMissing()
{
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(bool, missing);
    QCOMPARE(DisplayCheck::missing(platform, display, wayland), missing);
}

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The columns run and status tell two kinds of failure apart. False with 0 or 2 means that
    // parse itself ended the run, for help or for an error; true with 2 means that parse succeeded
    // and the later singleValue call must fail.
    QTest::addColumn<bool>("run");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("positional");
    QTest::newRow("nothing") << QStringList {"p"} << true << 0 << "" << QStringList {};
    QTest::newRow("option first") << QStringList {"p", "--file", "f", "init"} << true << 0 << "f"
                                  << QStringList {"init"};
    QTest::newRow("option last") << QStringList {"p", "init", "--file", "f"} << true << 0 << "f"
                                 << QStringList {"init"};
    QTest::newRow("option with =") << QStringList {"p", "set", "--file=f", "k", "v"} << true << 0 << "f"
                                   << QStringList {"set", "k", "v"};
    QTest::newRow("one dash") << QStringList {"p", "-file", "f"} << true << 0 << "f" << QStringList {};
    // After "--" nothing is read as an option, so "-5" arrives as a positional argument instead of
    // being refused as unknown.
    QTest::newRow("value after --") << QStringList {"p", "set", "k", "--", "-5"} << true << 0 << ""
                                    << QStringList {"set", "k", "-5"};
    // In the rows where run is false, the file and positional columns are not compared, because
    // parse() returns right after the status check.
    QTest::newRow("help") << QStringList {"p", "init", "--help"} << false << 0 << "" << QStringList {"init"};
    QTest::newRow("-h") << QStringList {"p", "-h"} << false << 0 << "" << QStringList {};
    QTest::newRow("version") << QStringList {"p", "--version", "init"} << false << 0 << ""
                             << QStringList {"init"};
    QTest::newRow("unknown") << QStringList {"p", "init", "--bogus"} << false << 2 << ""
                             << QStringList {"init"};
    QTest::newRow("missing value") << QStringList {"p", "init", "--file"} << false << 2 << ""
                                   << QStringList {"init"};
    // A repeated option passes parse, and so does an empty value; both are refused only when
    // singleValue asks for the value.
    QTest::newRow("given twice") << QStringList {"p", "--file", "a", "--file", "b"} << true << 2 << ""
                                 << QStringList {};
    QTest::newRow("empty value") << QStringList {"p", "--file="} << true << 2 << "" << QStringList {};
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, run);
    QFETCH(int, status);
    QFETCH(QString, file);
    QFETCH(QStringList, positional);
    CommandLine commandLine(QStringLiteral("p"), QStringLiteral("usage: p [--file PATH] <command>\n"));
    // The option has to be registered before parse, or the rows using --file would end as unknown
    // options.
    const QCommandLineOption fileOption(
        QStringLiteral("file"), QStringLiteral("the file"), QStringLiteral("PATH"));
    commandLine.addOption(fileOption);
    // No row expects -1, so a failure that leaves the status unwritten shows up as a mismatch.
    int got = -1;
    QCOMPARE(commandLine.parse(arguments, &got), run);
    if (!run) {
        QCOMPARE(got, status);
        return;
    }
    QCOMPARE(commandLine.positionalArguments(), positional);
    QString value;
    const bool ok = commandLine.singleValue(fileOption, &value, &got);
    QCOMPARE(ok, status == 0);
    if (ok)
        QCOMPARE(value, file);
    else
        QCOMPARE(got, status);
    QVERIFY(commandLine.helpText().contains(QStringLiteral("  --file PATH")));
    QVERIFY(commandLine.helpText().contains(QStringLiteral("  -h, --help")));
}

void TestCommandLine::stationOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("run");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<bool>("kiosk");
    // The expected path is built from the current user's home, so the "~/" row holds on whatever
    // account runs the test.
    const QString home = QDir::homePath();
    QTest::newRow("nothing") << QStringList {"vidstation"} << true << 0 << "" << false;
    QTest::newRow("kiosk and folder")
        << QStringList {"vidstation", "--kiosk", "--data-dir", "/srv/s"} << true << 0 << "/srv/s" << true;
    QTest::newRow("folder then kiosk")
        << QStringList {"vidstation", "--data-dir=/srv/s", "--kiosk"} << true << 0 << "/srv/s" << true;
    QTest::newRow("home folder") << QStringList {"vidstation", "--data-dir", "~/.local/share/vidstation"}
                                 << true << 0 << home + "/.local/share/vidstation" << false;
    // Only a leading "~/" is replaced; "a~/b" must come back unchanged.
    QTest::newRow("tilde inside") << QStringList {"vidstation", "--data-dir", "a~/b"} << true << 0 << "a~/b"
                                  << false;
    QTest::newRow("unknown") << QStringList {"vidstation", "--full"} << false << int(ExitStatus::Usage) << ""
                             << false;
    QTest::newRow("argument") << QStringList {"vidstation", "KV_DATA"} << false << int(ExitStatus::Usage)
                              << "" << false;
    // Unlike CommandLine::parse, which accepts a repeated option, StationOptions::parse itself
    // returns false here with the usage status.
    QTest::newRow("twice") << QStringList {"vidstation", "--data-dir", "a", "--data-dir", "b"} << false
                           << int(ExitStatus::Usage) << "" << false;
    QTest::newRow("no folder") << QStringList {"vidstation", "--data-dir"} << false << int(ExitStatus::Usage)
                               << "" << false;
    QTest::newRow("help") << QStringList {"vidstation", "--kiosk", "--help"} << false << 0 << "" << false;
}

void TestCommandLine::stationOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, run);
    QFETCH(int, status);
    QFETCH(QString, dataDir);
    QFETCH(bool, kiosk);
    StationOptions options;
    int got = -1;
    QCOMPARE(options.parse(arguments, &got), run);
    if (!run) {
        QCOMPARE(got, status);
        return;
    }
    // An omitted --data-dir gives an empty string, not a default folder, as the "nothing" row
    // shows.
    QCOMPARE(options.dataDir(), dataDir);
    QCOMPARE(options.kiosk(), kiosk);
}

namespace {

// The programs' environment without any display and without a platform chosen: Qt would take xcb.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The exit code stays -1 if the program did not start, timed out or crashed. The tests expect 0, 2
// or a named status, so such a run cannot pass as a normal result.
struct Ran
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Ran runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    Ran ran;
    QProcess process;
    process.setProcessEnvironment(env);
    // The full path picks the program from the build's folder instead of searching PATH, and the
    // arguments are passed on without a shell.
    process.start(StationRun::binDir() + QLatin1Char('/') + program, arguments);
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000)) {
        // The process is killed and waited for, so that it has ended before its QProcess is
        // destroyed. Output gathered so far is dropped, and the caller gets the initial -1.
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    // After a crash QProcess's exit code has no meaning, so it is replaced by -1.
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ran;
}

} // namespace

void TestCommandLine::programs_data()
{
    QTest::addColumn<QString>("program");
    for (const char *program : {"vidstation", "tagbinder", "stationdb", "stationsim", "porttest"})
        QTest::newRow(program) << QString::fromLatin1(program);
}

void TestCommandLine::programs()
{
    QFETCH(QString, program);
    // Without a display, a program that built its QApplication before reading its arguments would
    // abort under xcb, so these runs also show that the arguments are answered first.
    const QProcessEnvironment env = withoutDisplay();

    const Ran help = runProgram(program, {QStringLiteral("--help")}, env);
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.startsWith("usage: " + program.toLatin1()), help.out.constData());
    QVERIFY2(help.out.contains("--version"), help.out.constData());
    QVERIFY2(help.err.isEmpty(), help.err.constData());

    const Ran version = runProgram(program, {QStringLiteral("--version")}, env);
    QCOMPARE(version.exitCode, 0);
    // The compiler joins the adjacent literals, so STATION_VERSION must be a string literal macro.
    // Comparing the whole output also rules out extra lines.
    QCOMPARE(version.out, program.toLatin1() + " " STATION_VERSION "\n");
    QVERIFY2(version.err.isEmpty(), version.err.constData());

    const Ran unknown = runProgram(program, {QStringLiteral("--no-such-option")}, env);
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY2(unknown.out.isEmpty(), unknown.out.constData());
    const QList<QByteArray> lines = unknown.err.split('\n');
    // Text ending in a newline splits into one piece more than it has lines: two lines give three
    // pieces, the last one empty. More than two pieces therefore means at least two ended lines,
    // which makes the at(1) below valid.
    QVERIFY2(lines.size() > 2, unknown.err.constData());
    QCOMPARE(lines.at(0), program.toLatin1() + ": Unknown option 'no-such-option'.");
    QVERIFY2(lines.at(1).startsWith("usage: " + program.toLatin1()), unknown.err.constData());
}

void TestCommandLine::stationWithoutDisplay_data()
{
    QTest::addColumn<QString>("platform");
    // The empty string stands for leaving QT_QPA_PLATFORM unset, not for setting it to an empty
    // value.
    QTest::newRow("Qt's default") << QString();
    QTest::newRow("xcb") << "xcb";
    QTest::newRow("wayland") << "wayland";
}

void TestCommandLine::stationWithoutDisplay()
{
    QFETCH(QString, platform);
    // A new, empty folder for each row, so whatever is found in it at the end was put there by the
    // program.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = withoutDisplay();
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    const Ran ran = runProgram(QStringLiteral("vidstation"),
        {QStringLiteral("--kiosk"), QStringLiteral("--data-dir"), dir.path()}, env);
    // If Qt aborted for want of a display, runProgram would return -1, so this status proves that
    // the program noticed by itself and left normally.
    QCOMPARE(ran.exitCode, int(ExitStatus::NoDisplay));
    // The comparison covers the whole of standard error, so a further warning, such as one from
    // Qt's platform plugins, would fail the test.
    QCOMPARE(ran.err, DisplayCheck::message(QStringLiteral("vidstation")).toLocal8Bit() + '\n');
    QVERIFY(ran.out.isEmpty());
    // It ended before anything else: no log folder, no lock, no database.
    QVERIFY2(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(),
        qPrintable(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' '))));
}

// The guiless main creates a QCoreApplication, so this test can itself run on a machine without a
// display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
