/*
 * Runs the stationdb program as a separate process in a fresh temporary folder and judges it by
 * its exit status, its two output streams and the file it leaves. An ordinary run goes through
 * stationdb(), with input piped in; the prompts for a password or key are driven through
 * TerminalRun on a pseudo-terminal. The resulting database is mostly read back with the sqlite3
 * program, so that a check does not lean on the tool's own reading of its file. A few tests call
 * SettingRules and PasswordHash directly, or read the file through the station's own database
 * class. Most tests take a table of rows from their _data slot, and the folder is made anew for
 * each row, so no row sees what another has left.
 */
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "PasswordHash.h"
#include "SettingKeys.h"
#include "SettingRules.h"
#include "dbtestutil.h"
#include "stationrun.h"

namespace {

// What one finished run of stationdb left behind. The exit code starts at -1, which no test takes
// for a success or for an expected refusal.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// What failures() puts at the KV_DATA path before the run: nothing, a file made by init, bytes
// that are no database, a valid database without tables, or a folder of that name.
enum Setup { NoFile, Prepared, Garbage, BareDatabase, Directory };

// stationdb on a pseudo-terminal of its own, as a technician at a console runs it: what the
// terminal shows (the echo included) is read from the master side.
class TerminalRun
{
public:
    // The object owns a process and a file descriptor, hence no copies: two owners would kill,
    // reap and close the same things twice.
    TerminalRun() = default;
    TerminalRun(const TerminalRun &) = delete;
    TerminalRun &operator=(const TerminalRun &) = delete;
    ~TerminalRun()
    {
        // A test that fails half way leaves the program waiting at a prompt, so it is killed and
        // reaped here. Once it has been reaped, its process number may belong to another process
        // and must not be signalled; m_Done guards against that.
        if (m_Pid > 0 && !m_Done) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
        // Closed after the child is gone. The descriptor is -1 if start() was never called or
        // could not open a terminal.
        if (m_Master >= 0)
            ::close(m_Master);
    }

    // Starts the program in workDir with the terminal as its standard input, output and error.
    // False means that no process could be made; a program that cannot be executed still returns
    // true here and ends with status 127, which finished() then reports.
    bool start(const QString &workDir, const QStringList &args)
    {
        const QByteArray program = QFile::encodeName(StationRun::binDir() + QStringLiteral("/stationdb"));
        const QByteArray dir = QFile::encodeName(workDir);
        // The byte arrays own the text that argv points into, so this vector must be complete
        // before the pointers are taken and must stay unchanged until the exec: another push_back
        // could move the elements.
        std::vector<QByteArray> words {program};
        for (const QString &arg : args)
            words.push_back(arg.toLocal8Bit());
        // execv wants pointers to writable characters, therefore data() on a non-const element and
        // not constData().
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // One call opens the terminal pair, forks, and makes the slave side the child's
        // controlling terminal. That last part is what lets a typed ^C reach the program as
        // SIGINT. The three null arguments leave out the slave's name and keep the default
        // terminal modes and window size.
        m_Pid = ::forkpty(&m_Master, nullptr, nullptr, nullptr);
        // Only the child comes in here. It replaces itself with stationdb or leaves by _exit,
        // which skips the exit handlers and stream buffers inherited from the test process;
        // returning would give two copies of the test running on.
        if (m_Pid == 0) {
            if (::chdir(dir.constData()) == 0)
                ::execv(program.constData(), argv.data());
            ::_exit(127);
        }
        // No child was made, so m_Pid stays negative and the destructor leaves it alone.
        if (m_Pid < 0)
            return false;
        ::fcntl(m_Master, F_SETFL, ::fcntl(m_Master, F_GETFL) | O_NONBLOCK);
        // The master side is non-blocking from here on, so screen() can be polled while the
        // program sits silent at a prompt.
        return true;
    }

    // Everything the terminal has shown so far.
    QByteArray screen()
    {
        // Reads whatever is waiting, in pieces of up to 4096 bytes, and adds it to what was read
        // before.
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_Master, buffer, sizeof buffer);
            // Covers three ends alike: nothing waiting at the moment, end of file, and the read
            // error Linux gives once the program has closed its side. The text collected so far is
            // still returned.
            if (n <= 0)
                break;
            // Added to the earlier text and not put in its place, because the tests count how
            // often a prompt has appeared since the start.
            m_Screen.append(buffer, int(n));
        }
        // The whole text since the start, so two calls in a row without new output give the same
        // answer.
        return m_Screen;
    }
    // Writes to the master side, which the terminal hands to the program as keyboard input: a line
    // feed ends the line and the byte 3 is the interrupt key. True only when every byte was taken.
    bool type(const QByteArray &keys)
    {
        return ::write(m_Master, keys.constData(), size_t(keys.size())) == keys.size();
    }
    // Asks without waiting whether the program has ended, so it suits a polling loop such as
    // QTRY_VERIFY. After the first true it does not call waitpid again, since a child can be
    // reaped only once.
    bool finished()
    {
        if (!m_Done) {
            // Filled by waitpid and read only when it returns the child's own number; with WNOHANG
            // a result of 0 means still running.
            int status = 0;
            if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Done = true;
                // A normal end gives the exit status from 0 up, an end by a signal the negative
                // signal number. A program stopped by ^C therefore reports -SIGINT, which is -2,
                // and cannot be mistaken for a program that returned an error.
                m_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
        }
        // Drained after the wait and not before it: what the program wrote just before ending is
        // then in the text by the time finished() says true. Reading at each poll also keeps the
        // terminal's buffer from filling up and holding the program back.
        screen();
        return m_Done;
    }
    // Means something only after finished() has returned true; until then it is -1.
    int exitCode() const { return m_ExitCode; }
    // Whether the terminal shows typed characters.
    bool echoes() const
    {
        // The modes belong to the terminal and not to the process, so they can be read from the
        // master side even after the program has ended. A failing tcgetattr counts as no echo.
        struct termios mode;
        return ::tcgetattr(m_Master, &mode) == 0 && (mode.c_lflag & ECHO);
    }

private:
    // Stays -1 until start(). The destructor demands a number above 0, because kill() with -1
    // would signal every process the user may signal.
    pid_t m_Pid = -1;
    int m_Master = -1;
    // True once the child has been reaped, from when m_Pid is no longer ours to use.
    bool m_Done = false;
    int m_ExitCode = -1;
    // Grows until the object goes; nothing is ever removed from it.
    QByteArray m_Screen;
};

} // namespace

// Lets the enum be a column of a test table, as in failures_data(). It has to stand at global
// scope, because the macro specialises a template of Qt's, and before the first use of the type in
// addColumn or QFETCH.
Q_DECLARE_METATYPE(Setup)

class TestStationDb : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, ahead of all tests; if it fails, none of them run.
    void initTestCase();
    // Called by Qt Test before each test function and again for each of its data rows.
    void init();

    // Qt Test finds the tests by these slots. A slot ending in _data fills the table for the slot
    // of the same name without the ending and is not run as a test itself.
    void initEmptyFolder();
    void initKeepsRows();
    void initElsewhere();
    void setGetRoundTrip_data();
    void setGetRoundTrip();
    void settingRules_data();
    void settingRules();
    void storedDays_data();
    void storedDays();
    void setRefusesWhatTheStationCannotUse_data();
    void setRefusesWhatTheStationCannotUse();
    void checkNamesUnusableSettings_data();
    void checkNamesUnusableSettings();
    void checkFindsARemovedLog();
    void listMasksSecrets();
    void setPassword_data();
    void setPassword();
    void setPasswordAtTerminal_data();
    void setPasswordAtTerminal();
    void setKey_data();
    void setKey();
    void optionPositions_data();
    void optionPositions();
    void typedNamesAreTheStationsKeys_data();
    void typedNamesAreTheStationsKeys();
    void failures_data();
    void failures();
    void lockedFile_data();
    void lockedFile();
    void readOnlyFile();
    void outbox_data();
    void outbox();
    void outputTargets_data();
    void outputTargets();
    void modesTightened_data();
    void modesTightened();

private:
    // Runs the program to its end with input on a pipe. Prompts that need a terminal are tested
    // with TerminalRun instead.
    Run stationdb(const QStringList &args, const QByteArray &input = QByteArray());
    // Runs SQL on any file with the sqlite3 program and returns the trimmed text it printed.
    QString sqlite(const QString &file, const QString &sql);
    // The absolute name of something in this row's folder; without an argument it is the database
    // that stationdb uses when told nothing else.
    QString path(const QString &name = QStringLiteral("KV_DATA")) const { return m_dir->filePath(name); }

    // Deletes the folder and all in it when replaced or destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Looks for both programs up front, so that a missing one stops the run with its name instead of
// failing each test with a puzzling comparison.
void TestStationDb::initTestCase()
{
    const QString program = StationRun::binDir() + QStringLiteral("/stationdb");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QVERIFY2(
        !QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(), "sqlite3 is not installed");
}

void TestStationDb::init()
{
    // Assigning the new folder destroys the previous one, which removes the files of the row
    // before.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Runs in the temporary folder, which is why the rows can give relative names such as "other" or
// "d" and path() finds the same files.
Run TestStationDb::stationdb(const QStringList &args, const QByteArray &input)
{
    Run run;
    run.exitCode = StationRun::runStationdbIn(m_dir->path(), args, input, &run.out, &run.err);
    return run;
}

// Goes round the code under test on purpose. The exit status and the error text are not looked at,
// so a refused statement shows only in what a later query returns, and the trimming means that
// blanks at either end of a stored value cannot be checked this way.
QString TestStationDb::sqlite(const QString &file, const QString &sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    // After 30 seconds, or when the program did not start, a text that matches no expected value
    // is returned, so the comparison fails and shows the reason.
    if (!process.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// init in an empty folder: silent, owner-only, and with exactly the tables, columns, keys and
// index that the station works with. A change of the schema has to be made here too.
void TestStationDb::initEmptyFolder()
{
    const Run run = stationdb({QStringLiteral("init")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.err.isEmpty());
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The lowest nine bits of the mode are the permissions; 0600 is read and write for the owner
    // and nothing for anyone else.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    // The shell's .tables leaves out SQLite's internal tables, so this counts 10, while the query
    // below gives those 10 and sqlite_sequence, 11 names in all.
    QCOMPARE(
        sqlite(path(), QStringLiteral(".tables")).split(QRegularExpression(QStringLiteral("\\s+"))).size(),
        10);
    // sqlite_sequence is made by SQLite itself for a table with an AUTOINCREMENT key. It comes
    // last because the order is by byte value, where small letters follow capitals.
    QCOMPARE(
        sqlite(path(), QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")),
        QStringLiteral("AdminInfo\nBindingHistory\nBindingOutbox\nCarIDConfigInfo\nCustomerInfo\nEquipmentInf"
                       "o\nGoodTypeInfo\n"
                       "SystemConfigInfo\nUserInfo\nWeighingRun\nsqlite_sequence"));
    // One line for each column in table order, as name, type and place in the primary key:
    // "Seq:INTEGER:1" is the key and a trailing 0 marks a column outside it.
    QCOMPARE(
        sqlite(path(),
            QStringLiteral("SELECT name || ':' || type || ':' || pk FROM pragma_table_info('BindingOutbox') "
                           "ORDER BY cid")),
        QStringLiteral("Seq:INTEGER:1\nCarPlnum:TEXT:0\nEpc:TEXT:0\nCreatedAt:TEXT:0\nAttempts:INTEGER:0\n"
                       "LastTry:TEXT:0\nState:TEXT:0\nLastError:TEXT:0"));
    // The index must cover State and nothing more.
    QCOMPARE(sqlite(path(),
                 QStringLiteral("SELECT group_concat(name) FROM pragma_index_info('BindingOutbox_State')")),
        QStringLiteral("State"));
    // The names are only picked by the IN list; cid puts them in the order in which the table
    // declares them.
    QCOMPARE(
        sqlite(path(),
            QStringLiteral("SELECT name || ':' || type || ':' || pk FROM pragma_table_info('WeighingRun') "
                           "WHERE name IN ('ECode', 'Weight') ORDER BY cid")),
        QStringLiteral("ECode:INTEGER:1\nWeight:REAL:0"));
    // Inserting a duplicate key is refused by the file itself.
    sqlite(path(), QStringLiteral("INSERT INTO SystemConfigInfo VALUES ('k','1')"));
    // The error of this second insert is dropped by sqlite(); the next query shows whether it was
    // refused.
    sqlite(path(), QStringLiteral("INSERT INTO SystemConfigInfo VALUES ('k','2')"));
    // The count and the value run together: one row holding '1' gives "11". Had the second row
    // gone in the count would be 2, and had it replaced the first the text would be "12".
    QCOMPARE(sqlite(path(), QStringLiteral("SELECT count(*) || Value FROM SystemConfigInfo")),
        QStringLiteral("11"));
}

// init on a file already in use adds what is missing and leaves the rest alone, so it can be run
// again on a station with data.
void TestStationDb::initKeepsRows()
{
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    // Rows in two tables that must survive, and two whole tables taken away that must come back.
    sqlite(path(),
        QStringLiteral("INSERT INTO SystemConfigInfo VALUES ('ServerIP', '10.1.1.1'); "
                       "INSERT INTO CarIDConfigInfo VALUES ('蒙A1', '99'); DROP TABLE WeighingRun; "
                       "DROP TABLE BindingOutbox;"));
    // Widened by hand, so that the second init has something to tighten.
    QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0640) == 0);
    const Run run = stationdb({QStringLiteral("init")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(
        sqlite(path(), QStringLiteral("SELECT Value FROM SystemConfigInfo")), QStringLiteral("10.1.1.1"));
    QCOMPARE(sqlite(path(), QStringLiteral("SELECT CarPlnum || '=' || Epc FROM CarIDConfigInfo")),
        QStringLiteral("蒙A1=99"));
    // The dropped table is there again, and once.
    QCOMPARE(sqlite(path(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='WeighingRun'")),
        QStringLiteral("1"));
    // Dropping a table drops its indexes with it, so init has to make both anew. tbl_name is the
    // same for a table and its index, which brings the two names into one answer.
    QCOMPARE(
        sqlite(path(),
            QStringLiteral("SELECT group_concat(name) FROM sqlite_master WHERE tbl_name='BindingOutbox'")),
        QStringLiteral("BindingOutbox,BindingOutbox_State"));
    // Whatever mode it had: KV_DATA holds the key.
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QVERIFY2(run.err.contains(QStringLiteral("made owner-only: ./KV_DATA: mode 0640 -> 0600")),
        qPrintable(run.err));
}

// With --file, both init and set work on the named file and nowhere else.
void TestStationDb::initElsewhere()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    const QString file = path(QStringLiteral("sub/station.db"));
    QCOMPARE(stationdb({QStringLiteral("init"), QStringLiteral("--file"), file}).exitCode, 0);
    QCOMPARE(stationdb({QStringLiteral("set"), QStringLiteral("ComName"), QStringLiteral("COM3"),
                           QStringLiteral("--file"), file})
                 .exitCode,
        0);
    QCOMPARE(sqlite(file, QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key='ComName'")),
        QStringLiteral("COM3"));
    // The default file must not have been made on the side.
    QVERIFY(!QFileInfo::exists(path()));
}

void TestStationDb::setGetRoundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Values the station could not use go in only with --force.
    QTest::addColumn<bool>("force");
    // Whether the key takes the value "old" without --force.
    QTest::addColumn<bool>("oldTaken");
    // "old", which the test tries to store first, is no address, so the last column is false: it
    // goes in only with --force.
    QTest::newRow("server") << "ServerIP"
                            << "192.168.10.5" << false << false;
    QTest::newRow("history days") << "HistoryKeepDays"
                                  << "30" << false << false;
    QTest::newRow("log days, today only") << "LogKeepDays"
                                          << "0" << false << false;
    // The quote would end an SQL string and the percent sign would upset a format string if the
    // value were pasted into either.
    QTest::newRow("quote and percent") << "Note"
                                       << "it's 100%" << true << false;
    QTest::newRow("chinese") << "站名"
                             << "一号磅房" << true << false;
    // The opposite of most rows: "old" is a usable port name and is taken, while the empty value
    // needs --force.
    QTest::newRow("empty value") << "ComName"
                                 << "" << true << true;
    // Begins with a zero, which is lost if the key is anywhere treated as a number.
    QTest::newRow("SignKey") << "SignKey"
                             << "012345" << false << false;
    // "old" is printable ASCII and short enough, so it passes as a station code.
    QTest::newRow("StationCode") << "StationCode"
                                 << "KV0002" << false << true;
}

// Stores a first value, replaces it with the row's value and reads that back twice, through get
// and straight from the file.
void TestStationDb::setGetRoundTrip()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, force);
    QFETCH(bool, oldTaken);
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    // Status 2 is the refusal of a value that the rules do not allow; the rows where "old" is
    // allowed expect 0.
    QCOMPARE(stationdb({QStringLiteral("set"), key, QStringLiteral("old")}).exitCode, oldTaken ? 0 : 2);
    // Puts "old" in whatever the rules say, so that the set below has to replace a row that
    // exists.
    QCOMPARE(
        stationdb({QStringLiteral("set"), QStringLiteral("--force"), key, QStringLiteral("old")}).exitCode,
        0);
    // --force comes last here and before the key above: both places must work.
    QStringList args {QStringLiteral("set"), key, value};
    if (force)
        args << QStringLiteral("--force");
    const Run set = stationdb(args);
    QCOMPARE(set.exitCode, 0);
    const bool secret = key == QLatin1String("SignKey");
    // The key on the command line: one line says where it is now (setKey tests it).
    QCOMPARE(set.err.isEmpty(), !secret);
    const Run get = stationdb({QStringLiteral("get"), key});
    QCOMPARE(get.exitCode, 0);
    // A secret comes back masked, anything else exactly as stored, followed by one line feed.
    QCOMPARE(get.out, (secret ? QStringLiteral("******") : value) + QLatin1Char('\n'));
    QCOMPARE(
        sqlite(path(),
            QStringLiteral("SELECT count(*) || '|' || Value FROM SystemConfigInfo WHERE Key='%1'").arg(key)),
        QStringLiteral("1|") + value);
}

// The rules are called directly here, without a process, which makes it cheap to try both sides of
// each limit.
void TestStationDb::settingRules_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::newRow("address") << "ServerIP"
                             << "10.20.30.40" << true;
    // A leading zero is accepted in an address, unlike in a port or a number of days.
    QTest::newRow("address, leading zeros") << "ServerIP"
                                            << "010.0.0.1" << true;
    QTest::newRow("address, three parts") << "ServerIP"
                                          << "10.20.30" << false;
    QTest::newRow("address, part over 255") << "ServerIP"
                                            << "256.1.1.1" << false;
    // A regular expression that ends in a plain $ would accept this, since $ also matches before a
    // final line feed; the rule has to hold to the very end of the text.
    QTest::newRow("address, line feed") << "ServerIP"
                                        << "1.2.3.4\n"
                                        << false;
    QTest::newRow("address, space") << "ServerIP"
                                    << "1.2.3.4 " << false;
    // The days are a plain decimal number from 1 to 36500. The rows below go just past each end
    // and then through spellings that a lenient number parser might take: exponent, fraction,
    // blank, sign, leading zero.
    QTest::newRow("history 30") << "HistoryKeepDays" << QStringLiteral("30") << true;
    QTest::newRow("history 1") << "HistoryKeepDays" << QStringLiteral("1") << true;
    QTest::newRow("history 36500") << "HistoryKeepDays" << QStringLiteral("36500") << true;
    QTest::newRow("history 0") << "HistoryKeepDays" << QStringLiteral("0") << false;
    QTest::newRow("history -1") << "HistoryKeepDays" << QStringLiteral("-1") << false;
    QTest::newRow("history abc") << "HistoryKeepDays" << QStringLiteral("abc") << false;
    QTest::newRow("history 36501") << "HistoryKeepDays" << QStringLiteral("36501") << false;
    QTest::newRow("history 1e2") << "HistoryKeepDays" << QStringLiteral("1e2") << false;
    QTest::newRow("history 30.5") << "HistoryKeepDays" << QStringLiteral("30.5") << false;
    QTest::newRow("history empty") << "HistoryKeepDays" << QStringLiteral("") << false;
    // These are digits to Unicode but not ASCII ones, so a test for "any digit" would let them
    // through.
    QTest::newRow("history full-width digits") << "HistoryKeepDays" << QStringLiteral("３０") << false;
    QTest::newRow("history leading space") << "HistoryKeepDays" << QStringLiteral(" 30") << false;
    QTest::newRow("history plus sign") << "HistoryKeepDays" << QStringLiteral("+30") << false;
    QTest::newRow("history leading zero") << "HistoryKeepDays" << QStringLiteral("030") << false;
    // 0 is allowed for the log and refused for the history, so the two keys cannot share one
    // range.
    QTest::newRow("log 0, today only") << "LogKeepDays" << QStringLiteral("0") << true;
    QTest::newRow("log 7") << "LogKeepDays" << QStringLiteral("7") << true;
    QTest::newRow("log 3650") << "LogKeepDays" << QStringLiteral("3650") << true;
    QTest::newRow("log 3651") << "LogKeepDays" << QStringLiteral("3651") << false;
    QTest::newRow("log -1") << "LogKeepDays" << QStringLiteral("-1") << false;
    QTest::newRow("log trailing space") << "LogKeepDays" << QStringLiteral("7 ") << false;
    // A single 0 is a value, two are a leading zero.
    QTest::newRow("log 00") << "LogKeepDays" << QStringLiteral("00") << false;
    QTest::newRow("port") << "ServerProt"
                          << "40008" << true;
    // Ports run from 1 to 65535, both ends included; 0 and 65536 further down are the first values
    // outside.
    QTest::newRow("port 1") << "ServerProt"
                            << "1" << true;
    QTest::newRow("port 65535") << "ServerProt"
                                << "65535" << true;
    QTest::newRow("port 0") << "ServerProt"
                            << "0" << false;
    QTest::newRow("port 65536") << "ServerProt"
                                << "65536" << false;
    // Five digits like the largest port, so a check of the length alone would not catch it.
    QTest::newRow("port 99999") << "ServerProt"
                                << "99999" << false;
    QTest::newRow("port, leading zero") << "ServerProt"
                                        << "080" << false;
    QTest::newRow("port, sign") << "ServerProt"
                                << "+80" << false;
    QTest::newRow("port, line feed") << "ServerProt"
                                     << "80\n"
                                     << false;
    QTest::newRow("baud") << "ComBund"
                          << "57600" << true;
    QTest::newRow("baud, first") << "ComBund"
                                 << "1200" << true;
    QTest::newRow("baud, letters") << "ComBund"
                                   << "abc" << false;
    // A number, but not one of the listed rates: the rule is a list and not a range.
    QTest::newRow("baud, not listed") << "ComBund"
                                      << "31250" << false;
    QTest::newRow("reader port") << "ComName"
                                 << "ttyUSB0" << true;
    QTest::newRow("reader port, empty") << "ComName"
                                        << "" << false;
    QTest::newRow("key") << "SignKey"
                         << "604817" << true;
    QTest::newRow("key, empty") << "SignKey"
                                << "" << false;
    // One digit short of the six that a key must have.
    QTest::newRow("key, five digits") << "SignKey"
                                      << "60481" << false;
    QTest::newRow("station code") << "StationCode"
                                  << "KV0001" << true;
    // The limit of 32 characters from both sides.
    QTest::newRow("station code, 32 characters") << "StationCode" << QString(32, QLatin1Char('A')) << true;
    QTest::newRow("station code, 33 characters") << "StationCode" << QString(33, QLatin1Char('A')) << false;
    QTest::newRow("station code, empty") << "StationCode"
                                         << "" << false;
    QTest::newRow("station code, chinese") << "StationCode"
                                           << "一号" << false;
    QTest::newRow("station code, tab") << "StationCode"
                                       << "KV\t1" << false;
    // The value would do as a port, but the station's key is spelled ServerProt; a key that is not
    // known has no valid value.
    QTest::newRow("unknown key") << "ServerPort"
                                 << "40008" << false;
}

// Checks each row's verdict, and with it that the key is known and has a text to show.
void TestStationDb::settingRules()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QCOMPARE(SettingRules::isValid(key, value), valid);
    // ServerPort is the one key in the table that the rules do not know.
    QCOMPARE(SettingRules::isKnown(key), key != QLatin1String("ServerPort"));
    // Even the unknown key gets a text, so a refusal can always say something.
    QVERIFY(!SettingRules::rule(key).isEmpty());
}

// The last column tells whether a line must be logged: for a value that cannot be used, but not
// for one that is missing.
void TestStationDb::storedDays_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("logged");
    // A missing setting is passed on as an empty text and gives the default, here 180, without a
    // word in the log.
    QTest::newRow("history missing") << "HistoryKeepDays"
                                     << "" << 180 << false;
    QTest::newRow("history 30") << "HistoryKeepDays"
                                << "30" << 30 << false;
    // The same text "0" gives two results: for the history it is out of range and becomes 180 with
    // a log line, for the log further down it is used as it stands.
    QTest::newRow("history 0") << "HistoryKeepDays"
                               << "0" << 180 << true;
    // A blank in front is not trimmed away: the value counts as unusable and gives 180 and not 30.
    QTest::newRow("history with a space") << "HistoryKeepDays"
                                          << " 30" << 180 << true;
    QTest::newRow("log missing") << "LogKeepDays"
                                 << "" << 7 << false;
    QTest::newRow("log 0, today only") << "LogKeepDays"
                                       << "0" << 0 << false;
    QTest::newRow("log abc") << "LogKeepDays"
                             << "abc" << 7 << true;
}

// What the station makes of a stored day setting: the value, the default when it is missing, and
// the default with a line naming the bad value and the days used instead.
void TestStationDb::storedDays()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(int, days);
    QFETCH(bool, logged);
    // ignoreMessage does more than keep the output quiet: the test fails if the line does not
    // come. For the row "history 0" the pattern becomes "HistoryKeepDays" "0" is not whole days,
    // some text, : using 180. The stored text is escaped so that it is matched letter by letter.
    if (logged)
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression(QStringLiteral("^\"%1\" \"%2\" is not whole days .*: using %3$")
                                   .arg(key, QRegularExpression::escape(stored))
                                   .arg(days)));
    QCOMPARE(SettingRules::days(key, stored), days);
}

// The third column is a piece of the error text that must tell the technician what is allowed.
void TestStationDb::setRefusesWhatTheStationCannotUse_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown key") << "ServerPort"
                                 << "40008"
                                 << "unknown key ServerPort";
    QTest::newRow("three-part address") << "ServerIP"
                                        << "10.20.30"
                                        << "complete IPv4 address";
    QTest::newRow("port over 65535") << "ServerProt"
                                     << "99999"
                                     << "a port from 1 to 65535";
    QTest::newRow("port 0") << "ServerProt"
                            << "0"
                            << "a port from 1 to 65535";
    QTest::newRow("baud rate letters") << "ComBund"
                                       << "abc"
                                       << "one of the baud rates";
    QTest::newRow("empty reader port") << "ComName"
                                       << ""
                                       << "not empty";
    // One character over the limit of 32.
    QTest::newRow("long station code") << "StationCode" << QString(33, QLatin1Char('K')) << "printable ASCII";
    QTest::newRow("short signing key") << "SignKey"
                                       << "60481"
                                       << "six decimal digits";
    QTest::newRow("history days with a sign") << "HistoryKeepDays"
                                              << "+30"
                                              << "whole days from 1 to 36500";
    QTest::newRow("history days 0") << "HistoryKeepDays"
                                    << "0"
                                    << "whole days from 1 to 36500";
    QTest::newRow("log days with a fraction") << "LogKeepDays"
                                              << "7.5"
                                              << "whole days from 0";
}

// Refused with the rule named, the status of a usage error, the file untouched; --force stores it.
void TestStationDb::setRefusesWhatTheStationCannotUse()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    const QString count = QStringLiteral("SELECT count(*) FROM SystemConfigInfo");
    // First without --force; the table is empty at this point.
    const Run refused = stationdb({QStringLiteral("set"), key, value});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(message), qPrintable(refused.err));
    // The refusal has to mention the way round it.
    QVERIFY2(refused.err.contains(QStringLiteral("--force")), qPrintable(refused.err));
    // A secret is never repeated, not even a wrong one.
    if (key == QLatin1String("SignKey"))
        QVERIFY2(!refused.err.contains(value), qPrintable(refused.err));
    // Still no row, so nothing was written before the value was judged.
    QCOMPARE(sqlite(path(), count), QStringLiteral("0"));

    // The same value once more, now stored exactly as given, however unusable.
    const Run forced = stationdb({QStringLiteral("set"), key, value, QStringLiteral("--force")});
    QCOMPARE(forced.exitCode, 0);
    QCOMPARE(
        sqlite(path(),
            QStringLiteral("SELECT count(*) || '|' || Value FROM SystemConfigInfo WHERE Key='%1'").arg(key)),
        QStringLiteral("1|") + value);
}

// One fault at a time in a file that is otherwise complete. The status is 1 when the station could
// not connect with the setting and 0 when it is named but the link still works.
void TestStationDb::checkNamesUnusableSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("named");
    // No key: the file stays as prepared, and check must have nothing to say on the error stream.
    QTest::newRow("sound") << ""
                           << "" << 0 << "";
    // Named, and the station still connects (it keeps the default days).
    QTest::newRow("history days letters") << "HistoryKeepDays"
                                          << "abc" << 0 << "setting HistoryKeepDays not usable \"abc\"";
    QTest::newRow("log days signed") << "LogKeepDays"
                                     << "+7" << 0 << "setting LogKeepDays not usable \"+7\"";
    QTest::newRow("port 0") << "ServerProt"
                            << "0" << 1 << "setting ServerProt not usable \"0\"";
    QTest::newRow("port over 65535") << "ServerProt"
                                     << "99999" << 1 << "setting ServerProt not usable \"99999\"";
    // A key without a value means that the row is taken out of the file, not that an empty text is
    // stored.
    QTest::newRow("address missing") << "ServerIP"
                                     << "" << 1 << "setting ServerIP missing";
    QTest::newRow("three-part address") << "ServerIP"
                                        << "10.20.30" << 1 << "setting ServerIP not usable \"10.20.30\"";
    // The wrong value is left out for a secret: "must be" follows at once where the other rows
    // have the value in quotes.
    QTest::newRow("bad key, not shown") << "SignKey"
                                        << "12ab" << 1 << "setting SignKey not usable: must be";
    // The reader does not stop the link: named, and the station still connects.
    QTest::newRow("baud rate letters") << "ComBund"
                                       << "abc" << 0 << "setting ComBund not usable \"abc\"";
    // Replies unchecked: the station connects, and the technician is told what that opens.
    QTest::newRow("replies unchecked")
        << "ReplySignature"
        << "off" << 0 << "setting ReplySignature is off: the server's replies are not checked";
    // An unknown word is reported as not usable and does not change the status.
    QTest::newRow("reply check mistyped")
        << "ReplySignature"
        << "maybe" << 0 << "setting ReplySignature not usable \"maybe\": must be check or off";
}

// Prepares a sound file, spoils the one setting of the row and reads what check says about it.
void TestStationDb::checkNamesUnusableSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, exitCode);
    QFETCH(QString, named);
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    // Every setting usable, written straight into the file.
    sqlite(path(),
        QStringLiteral(
            "INSERT INTO SystemConfigInfo VALUES ('ServerIP', '10.20.30.40'), ('ServerProt', '40008'), "
            "('ComName', 'ttyUSB0'), ('ComBund', '57600'), ('SignKey', '604817'), "
            "('LoginPassword', '%1')")
            .arg(PasswordHash::hash(QStringLiteral("Pa55word"), PasswordHash::minIterations)));
    // Deleted first and then inserted, because a second row with the same key would be refused.
    // With an empty value the second statement is left out; for ReplySignature, which is not among
    // the prepared rows, the delete finds nothing and the insert adds it.
    if (!key.isEmpty())
        sqlite(path(),
            QStringLiteral("DELETE FROM SystemConfigInfo WHERE Key='%1'; %2")
                .arg(key,
                    value.isEmpty() ? QString()
                                    : QStringLiteral("INSERT INTO SystemConfigInfo VALUES ('%1', '%2');")
                                          .arg(key, value)));
    const Run run = stationdb({QStringLiteral("check")});
    QCOMPARE(run.exitCode, exitCode);
    if (named.isEmpty()) {
        // Compared and not just tested for emptiness, so a failure shows the text.
        QCOMPARE(run.err, QString());
    } else {
        // One line names the setting, and only that one.
        QCOMPARE(run.err.count(QStringLiteral("setting ")), 1);
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
    }
    // The wrong key from its own row must not appear even in part of the message.
    QVERIFY(!run.err.contains(QStringLiteral("12ab")));
    // "ok" is printed exactly when the status is 0, also beside a setting that is named without
    // stopping the link.
    QCOMPARE(run.out.contains(QStringLiteral(": ok")), exitCode == 0);
}

// A shared-memory index beside KV_DATA without its write-ahead log: the log was removed while the
// file was open, and check says so instead of "ok".
void TestStationDb::checkFindsARemovedLog()
{
    // A complete and sound set-up first: check passes on it below, so what it finds later comes
    // from the added index file alone.
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    QCOMPARE(stationdb({QStringLiteral("set"), QStringLiteral("ServerIP"), QStringLiteral("10.20.30.40")})
                 .exitCode,
        0);
    QCOMPARE(
        stationdb({QStringLiteral("set"), QStringLiteral("ServerProt"), QStringLiteral("40008")}).exitCode,
        0);
    QCOMPARE(
        stationdb({QStringLiteral("set"), QStringLiteral("SignKey"), QStringLiteral("604817")}).exitCode, 0);
    QCOMPARE(stationdb({QStringLiteral("check")}).exitCode, 0);
    // Opening for writing is enough to create an empty file of the right name; its content does
    // not matter for this test.
    QFile shm(path(QStringLiteral("KV_DATA-shm")));
    QVERIFY(shm.open(QIODevice::WriteOnly));
    shm.close();
    // Makes sure of the starting point: the commands before have left no log of their own.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("KV_DATA-wal"))));
    const Run run = stationdb({QStringLiteral("check")});
    // With the same settings the status was 0 a moment ago.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("KV_DATA-wal is missing beside")), qPrintable(run.err));
    QVERIFY(!run.out.contains(QStringLiteral(": ok")));
}

// Two secrets and two ordinary settings, to show that the mask hits the right ones in list as well
// as in get.
void TestStationDb::listMasksSecrets()
{
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    QCOMPARE(
        stationdb({QStringLiteral("set"), QStringLiteral("SignKey"), QStringLiteral("654321")}).exitCode, 0);
    // The password goes in through the pipe, as set does not accept it (see failures_data).
    QCOMPARE(stationdb({QStringLiteral("set-password")}, "Pa55word\n").exitCode, 0);
    QCOMPARE(
        stationdb({QStringLiteral("set"), QStringLiteral("ServerProt"), QStringLiteral("40008")}).exitCode,
        0);
    QCOMPARE(
        stationdb({QStringLiteral("set"), QStringLiteral("ComBund"), QStringLiteral("57600")}).exitCode, 0);
    const Run list = stationdb({QStringLiteral("list")});
    QCOMPARE(list.exitCode, 0);
    // Ordered by key and not by the order in which the settings were stored. The mask is six stars
    // for both secrets, so it gives away nothing about their length.
    QCOMPARE(
        list.out, QStringLiteral("ComBund=57600\nLoginPassword=******\nServerProt=40008\nSignKey=******\n"));
    const Run get = stationdb({QStringLiteral("get"), QStringLiteral("LoginPassword")});
    QCOMPARE(get.out, QStringLiteral("******\n"));
    // Only the output is masked; the file holds the key itself.
    QCOMPARE(sqlite(path(), QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key='SignKey'")),
        QStringLiteral("654321"));
}

// The second column is the password that must result once the line end has been cut off.
void TestStationDb::setPassword_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password");
    QTest::newRow("line feed") << QByteArray("demo1234\n") << "demo1234";
    // Both characters of the line end go; a carriage return left behind would make a password that
    // nobody can type.
    QTest::newRow("carriage return") << QByteArray("demo1234\r\n") << "demo1234";
    // End of input ends the line as well.
    QTest::newRow("no line end") << QByteArray("demo1234") << "demo1234";
    // The second line is ignored, and the blank inside the first is part of the password.
    QTest::newRow("only first line") << QByteArray("first pass\nsecond\n") << "first pass";
    // Two characters, a blank and five more make 8, the least allowed. In UTF-8 this is 22 bytes,
    // so the row also fits the one in failures_data where 7 characters of 21 bytes are refused:
    // characters are counted.
    QTest::newRow("chinese, eight characters") << QByteArray("密码 一二三四五\n") << "密码 一二三四五";
}

// Saves a password from the pipe and shows that it is stored as a hash, matches, and is printed
// nowhere.
void TestStationDb::setPassword()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, password);
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    const Run run = stationdb({QStringLiteral("set-password")}, input);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!run.out.contains(password) && !run.err.contains(password));
    // From a pipe it asks nothing: scripts see only the result.
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("LoginPassword saved\n"));
    const QString stored =
        sqlite(path(), QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key='LoginPassword'"));
    // The stored text begins with the name of its method.
    QVERIFY2(stored.startsWith(QStringLiteral("pbkdf2-sha256$")), qPrintable(stored));
    QVERIFY(!stored.contains(password));
    QVERIFY(PasswordHash::verify(password, stored));
    // Shows that the line end was cut before hashing: with the line feed still on, the password
    // must not match.
    QVERIFY(!PasswordHash::verify(password + QLatin1Char('\n'), stored));
}

void TestStationDb::setPasswordAtTerminal_data()
{
    // Each line is typed once its prompt shows; "^C" interrupts at the prompt.
    QTest::addColumn<QList<QByteArray>>("typed");
    // From 0 up an exit status, below 0 the signal that ended the program, as
    // TerminalRun::finished() reports it.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The password that must verify afterwards; empty when nothing may have been saved.
    QTest::addColumn<QString>("saved");
    QTest::newRow("the same twice") << QList<QByteArray> {"Pa55 word\n", "Pa55 word\n"} << 0
                                    << "LoginPassword saved"
                                    << "Pa55 word";
    // Eight characters, typed as 24 bytes: the unseen input must not cut a character apart.
    QTest::newRow("chinese") << QList<QByteArray> {"密码一二三四五六\n", "密码一二三四五六\n"} << 0
                             << "LoginPassword saved"
                             << "密码一二三四五六";
    // Seven characters, and still two lines: the length is judged only after the second prompt has
    // been answered.
    QTest::newRow("seven characters") << QList<QByteArray> {"Pa55wor\n", "Pa55wor\n"} << 1
                                      << "a password needs at least 8 characters; nothing saved"
                                      << "";
    // Two letters swapped in the second line.
    QTest::newRow("a typing error") << QList<QByteArray> {"Pa55 word\n", "Pa55 wrod\n"} << 1 << "differ"
                                    << "";
    // Refused at once, so there is no second line to type.
    QTest::newRow("empty") << QList<QByteArray> {"\n"} << 1 << "empty password is refused"
                           << "";
    // SIGINT must end the program itself; were it caught and turned into an exit status, the code
    // here would not be negative.
    QTest::newRow("interrupted") << QList<QByteArray> {"^C"} << -SIGINT << ""
                                 << "";
}

// Plays the technician: waits for each prompt, types the line and then looks at the screen, the
// terminal and the file.
void TestStationDb::setPasswordAtTerminal()
{
    QFETCH(QList<QByteArray>, typed);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, saved);
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);

    TerminalRun terminal;
    QVERIFY(terminal.start(m_dir->path(), {QStringLiteral("set-password")}));
    // In the order in which they are asked. The loop takes its index from the typed lines, so a
    // row may hold two at most.
    const QByteArray prompts[] = {"New login password: ", "The same password again: "};
    for (int i = 0; i < typed.size(); ++i) {
        // Typing waits for the prompt, since echo may still be on before it and the keys would
        // then show. The count of exactly 1 also fails if the same question is asked twice.
        QTRY_VERIFY2_WITH_TIMEOUT(
            terminal.screen().count(prompts[i]) == 1, terminal.screen().constData(), 30000);
        // "^C" in the table stands for the single byte 3, which the terminal turns into the
        // interrupt signal.
        QVERIFY(terminal.type(typed.at(i) == "^C" ? QByteArray("\x03") : typed.at(i)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(terminal.finished(), 60000);
    // Taken after the end of the program, so the closing message is in it.
    const QByteArray screen = terminal.screen();
    QCOMPARE(terminal.exitCode(), exitCode);
    QVERIFY2(screen.contains(message.toUtf8()), screen.constData());
    // Asked twice only when the first answer could be a password.
    QCOMPARE(screen.count(prompts[1]), typed.size() > 1 ? 1 : 0);
    // Nothing typed was shown, and the terminal shows typing again afterwards, even after ^C.
    for (const QByteArray &line : typed) {
        // A line without text would be found in any screen, so only longer ones are searched for.
        // The "^C" row is searched for too: the interrupt key must leave no mark either.
        if (line.trimmed().size() > 1)
            QVERIFY2(!screen.contains(line.trimmed()), screen.constData());
    }
    // Echo is a mode of the terminal and would outlive the program: a technician's shell would
    // stay blind if it were not switched back on.
    QVERIFY(terminal.echoes());

    const QString stored =
        sqlite(path(), QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key='LoginPassword'"));
    // No row in the table gives an empty answer, which is what a refused or interrupted change
    // must leave.
    if (saved.isEmpty())
        QCOMPARE(stored, QString());
    else
        QVERIFY2(PasswordHash::verify(saved, stored), qPrintable(stored));
}

void TestStationDb::setKey_data()
{
    // From a pipe: one line. At a terminal: each line typed once its prompt shows.
    QTest::addColumn<bool>("atTerminal");
    // Piped rows use just the first entry.
    QTest::addColumn<QList<QByteArray>>("typed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("saved");
    QTest::newRow("piped") << false << QList<QByteArray> {"604817\n"} << 0 << "SignKey saved"
                           << "604817";
    // A wrong key from the pipe gives status 1, whereas the same key as an argument of set is a
    // usage error with status 2.
    QTest::newRow("piped, not six digits")
        << false << QList<QByteArray> {"60481\n"} << 1 << "six decimal digits; nothing saved"
        << "";
    QTest::newRow("typed twice") << true << QList<QByteArray> {"604817\n", "604817\n"} << 0 << "SignKey saved"
                                 << "604817";
    // The last two digits are swapped; both lines are valid keys, so only the comparison can
    // refuse them.
    QTest::newRow("a typing error") << true << QList<QByteArray> {"604817\n", "604871\n"} << 1
                                    << "the two keys differ"
                                    << "";
}

// The key never stands on the command line: asked unseen, twice, or read from a pipe; the old way
// still works for scripts and says once what it leaves behind.
void TestStationDb::setKey()
{
    QFETCH(bool, atTerminal);
    QFETCH(QList<QByteArray>, typed);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, saved);
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    // Everything visible to the user in either way of running, so the checks below need not know
    // which it was.
    QByteArray shown;
    if (atTerminal) {
        TerminalRun terminal;
        QVERIFY(terminal.start(m_dir->path(), {QStringLiteral("set-key")}));
        const QByteArray prompts[] = {"New signing key: ", "The same key again: "};
        for (int i = 0; i < typed.size(); ++i) {
            // Waits for the prompt before typing, for the same reason as in
            // setPasswordAtTerminal().
            QTRY_VERIFY2_WITH_TIMEOUT(
                terminal.screen().count(prompts[i]) == 1, terminal.screen().constData(), 30000);
            QVERIFY(terminal.type(typed.at(i)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(terminal.finished(), 60000);
        QCOMPARE(terminal.exitCode(), exitCode);
        // Copied out because the terminal object goes at the end of this block.
        shown = terminal.screen();
    } else {
        const Run run = stationdb({QStringLiteral("set-key")}, typed.first());
        QCOMPARE(run.exitCode, exitCode);
        shown = (run.out + run.err).toUtf8();
    }
    QVERIFY2(shown.contains(message.toUtf8()), shown.constData());
    // Holds for refused keys as well: neither the messages nor the screen may repeat what was
    // typed.
    for (const QByteArray &line : typed)
        QVERIFY2(!shown.contains(line.trimmed()), shown.constData());
    // Either the new key in plain digits or, for the refused rows, nothing.
    QCOMPARE(sqlite(path(), QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key='SignKey'")), saved);

    // The other way in, with the key as an argument: it is stored, and replaces a key saved above.
    const Run script =
        stationdb({QStringLiteral("set"), QStringLiteral("SignKey"), QStringLiteral("270419")});
    QCOMPARE(script.exitCode, 0);
    // Said once and no more, with set-key named as the alternative and without repeating the key.
    QCOMPARE(script.err.count(QStringLiteral("shell's history")), 1);
    QVERIFY(script.err.contains(QStringLiteral("set-key")));
    QVERIFY(!script.err.contains(QStringLiteral("270419")));
}

void TestStationDb::optionPositions_data()
{
    // The same file whether the option stands before the command, after it or between its arguments.
    QTest::addColumn<QStringList>("init");
    // Each row does the same three steps, init, set and get, with the option in varying places.
    QTest::addColumn<QStringList>("set");
    QTest::addColumn<QStringList>("get");
    QTest::addColumn<QString>("file");
    // --data-dir names a folder, and the file in it is KV_DATA. The folder "d" does not exist
    // beforehand, so init has to create it.
    QTest::newRow("--data-dir first") << QStringList {"--data-dir", "d", "init"}
                                      << QStringList {"--data-dir", "d", "set", "ServerIP", "1.2.3.4"}
                                      << QStringList {"--data-dir", "d", "get", "ServerIP"} << "d/KV_DATA";
    QTest::newRow("--data-dir last") << QStringList {"init", "--data-dir", "d"}
                                     << QStringList {"set", "ServerIP", "1.2.3.4", "--data-dir", "d"}
                                     << QStringList {"get", "ServerIP", "--data-dir", "d"} << "d/KV_DATA";
    // The spelling with an equals sign next to the one with a blank.
    QTest::newRow("--data-dir mixed") << QStringList {"--data-dir=d", "init"}
                                      << QStringList {"set", "--data-dir", "d", "ServerIP", "1.2.3.4"}
                                      << QStringList {"get", "ServerIP", "--data-dir=d"} << "d/KV_DATA";
    // --file names the database itself, whatever it is called.
    QTest::newRow("--file first and last")
        << QStringList {"--file", "other.db", "init"}
        << QStringList {"set", "ServerIP", "1.2.3.4", "--file", "other.db"}
        << QStringList {"--file", "other.db", "get", "ServerIP"} << "other.db";
}

void TestStationDb::optionPositions()
{
    QFETCH(QStringList, init);
    QFETCH(QStringList, set);
    QFETCH(QStringList, get);
    QFETCH(QString, file);
    const Run made = stationdb(init);
    QCOMPARE(made.exitCode, 0);
    // Making the folder and the file is nothing to report.
    QVERIFY2(made.err.isEmpty(), qPrintable(made.err));
    QVERIFY(QFileInfo(path(file)).isFile());
    QCOMPARE(stationdb(set).exitCode, 0);
    const Run read = stationdb(get);
    QCOMPARE(read.exitCode, 0);
    QCOMPARE(read.out, QStringLiteral("1.2.3.4\n"));
    // Read from the place that the option names, so set and get cannot agree with each other on a
    // wrong file.
    QCOMPARE(sqlite(path(file), QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key='ServerIP'")),
        QStringLiteral("1.2.3.4"));
    // A command that overlooked the option would have worked on the default file.
    QVERIFY(!QFileInfo::exists(path()));
}

void TestStationDb::typedNamesAreTheStationsKeys_data()
{
    // The names the documentation tells a technician to type, against the keys the station reads.
    QTest::addColumn<QString>("typed");
    // Taken from the constants that the station uses and not typed out again, so a change there
    // that parts the two names fails here.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("ServerIP") << "ServerIP" << QString(SettingKeys::ServerIP) << "10.2.3.4";
    QTest::newRow("ServerProt") << "ServerProt" << QString(SettingKeys::ServerProt) << "40008";
    QTest::newRow("ComName") << "ComName" << QString(SettingKeys::ComName) << "COM3";
    QTest::newRow("ComBund") << "ComBund" << QString(SettingKeys::ComBund) << "57600";
    QTest::newRow("SignKey") << "SignKey" << QString(SettingKeys::SignKey) << "123456";
    QTest::newRow("LoginPassword") << "LoginPassword" << QString(SettingKeys::LoginPassword) << "Pa55word";
}

// Writes with the name a technician types and reads with the constant, through the station's own
// database class: the two programs have to agree on the key and on the form of the value.
void TestStationDb::typedNamesAreTheStationsKeys()
{
    QFETCH(QString, typed);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    // The password has a command of its own, because it is stored as a hash.
    const bool password = typed == QLatin1String("LoginPassword");
    const Run run = password ? stationdb({QStringLiteral("set-password")}, value.toUtf8() + '\n')
                             : stationdb({QStringLiteral("set"), typed, value});
    QCOMPARE(run.exitCode, 0);

    // Declared ahead of the database object that gets its address, so it outlives that object.
    Notices notices;
    auto db = openAssistant(path(), &notices, QStringLiteral("station"));
    // 0 is success.
    QCOMPARE(db->connectSql(), 0L);
    const QString stored = db->Select_SystemConfigInfo(key);
    // The hash cannot be compared as text, only verified.
    if (password)
        QVERIFY(PasswordHash::verify(value, stored));
    else
        QCOMPARE(stored, value);
    // The station must open and read the file without raising a notice.
    QVERIFY(notices.seen.isEmpty());
}

// One row for each way a command can fail: what lies at the path, the arguments, the piped input
// and a piece of the expected message.
void TestStationDb::failures_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    const QByteArray none;
    QTest::newRow("set, no file") << NoFile << QStringList {"set", "ServerIP", "1.2.3.4"} << none
                                  << "no such file";
    QTest::newRow("get, no file") << NoFile << QStringList {"get", "ServerIP"} << none << "no such file";
    QTest::newRow("list, no file") << NoFile << QStringList {"list"} << none << "no such file";
    // The input is there, but the missing file must be reported all the same.
    QTest::newRow("set-password, no file")
        << NoFile << QStringList {"set-password"} << QByteArray("pw\n") << "no such file";
    // KV_DATA exists, the file asked for does not; the command must not fall back on the first.
    QTest::newRow("list, other file missing")
        << Prepared << QStringList {"list", "--file", "other"} << none << "no such file";
    // init creates the last folder for --data-dir but not a whole path for --file.
    QTest::newRow("init, no folder") << NoFile << QStringList {"init", "--file", "no/such/dir/KV_DATA"}
                                     << none << "cannot create";
    QTest::newRow("set, empty key") << Prepared << QStringList {"set", "", "x"} << none << "key";
    QTest::newRow("get, empty key") << Prepared << QStringList {"get", ""} << none << "key";
    QTest::newRow("SignKey short") << Prepared << QStringList {"set", "SignKey", "12345"} << none
                                   << "six decimal digits";
    QTest::newRow("SignKey long") << Prepared << QStringList {"set", "SignKey", "1234567"} << none
                                  << "six decimal digits";
    QTest::newRow("SignKey letters") << Prepared << QStringList {"set", "SignKey", "12a456"} << none
                                     << "six decimal digits";
    // Six digits to Unicode, none of them ASCII.
    QTest::newRow("SignKey wide digits")
        << Prepared << QStringList {"set", "SignKey", "１２３４５６"} << none << "six decimal digits";
    // Refused whatever the value: stored as it is, it would be plain text where a hash belongs.
    QTest::newRow("LoginPassword by set")
        << Prepared << QStringList {"set", "LoginPassword", "plain"} << none << "set-password";
    // Seven characters but 21 bytes, so a limit of 8 counted in bytes would let it pass.
    QTest::newRow("seven characters") << Prepared << QStringList {"set-password"}
                                      << QByteArray("密码一二三四五\n") << "at least 8 characters";
    QTest::newRow("empty password") << Prepared << QStringList {"set-password"} << QByteArray("\n")
                                    << "no password";
    // No line at all is treated like an empty line.
    QTest::newRow("no input") << Prepared << QStringList {"set-password"} << none << "no password";
    QTest::newRow("unknown command") << Prepared << QStringList {"frobnicate"} << none << "unknown command";
    QTest::newRow("no command") << Prepared << QStringList {} << none << "usage";
    QTest::newRow("--file without path") << Prepared << QStringList {"list", "--file"} << none << "--file";
    QTest::newRow("--file empty") << Prepared << QStringList {"list", "--file="} << none
                                  << "--file needs a value";
    // Not settled in favour of the first or the last one: the command stops.
    QTest::newRow("--data-dir twice")
        << Prepared << QStringList {"list", "--data-dir", "a", "--data-dir", "b"} << none
        << "--data-dir is given twice";
    QTest::newRow("--file and --data-dir")
        << Prepared << QStringList {"--file", "x", "list", "--data-dir", "a"} << none
        << "either --file or --data-dir";
    QTest::newRow("unknown option") << Prepared << QStringList {"list", "--verbose"} << none
                                    << "Unknown option 'verbose'";
    // The option exists, but for another command.
    QTest::newRow("--yes outside outbox") << Prepared << QStringList {"init", "--yes"} << none << "belong to";
    QTest::newRow("extra argument") << Prepared << QStringList {"get", "a", "b"} << none << "argument";
    QTest::newRow("missing value") << Prepared << QStringList {"set", "a"} << none << "argument";
    QTest::newRow("not a database") << Garbage << QStringList {"list"} << none << "not a database";
    QTest::newRow("init on not a database") << Garbage << QStringList {"init"} << none << "not a database";
    QTest::newRow("no tables, set") << BareDatabase << QStringList {"set", "ServerIP", "1.2.3.4"} << none
                                    << "no such table";
    QTest::newRow("no tables, get") << BareDatabase << QStringList {"get", "ServerIP"} << none
                                    << "no such table";
    QTest::newRow("no tables, list") << BareDatabase << QStringList {"list"} << none << "no such table";
    QTest::newRow("folder as file") << Directory << QStringList {"get", "ServerIP"} << none << "not a file";
    QTest::newRow("outbox list, no file")
        << NoFile << QStringList {"outbox", "list"} << none << "no such file";
    QTest::newRow("outbox clear, no file")
        << NoFile << QStringList {"outbox", "clear", "--yes"} << none << "no such file";
    // The outbox commands have their own words for a missing table, unlike set, get and list
    // above.
    QTest::newRow("outbox requeue, no tables")
        << BareDatabase << QStringList {"outbox", "requeue", "--refused"} << none << "no outbox table";
    QTest::newRow("outbox list, not a database")
        << Garbage << QStringList {"outbox", "list"} << none << "not a database";
}

// Prepares the path, runs the command and checks three things: a status above 0, the message, and
// that the failure changed nothing on disk.
void TestStationDb::failures()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);

    // The bytes of the file before the run; stays empty where there is no regular file.
    QByteArray before;
    switch (setup) {
    case NoFile: break;
    case Prepared: QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0); break;
    case Garbage: {
        // 4096 times the same letter has no SQLite header, so it is refused as not being a
        // database.
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        break;
    }
    case BareDatabase:
        // Creating a table and dropping it again makes SQLite write a real database file; merely
        // opening a new name would not leave one with content.
        sqlite(path(), QStringLiteral("CREATE TABLE Other (a); DROP TABLE Other;"));
        QVERIFY(QFileInfo::exists(path()));
        break;
    case Directory: QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("KV_DATA"))); break;
    }
    {
        QFile f(path());
        // isFile() keeps the folder of the last set-up from being opened as a file.
        if (QFileInfo(path()).isFile() && f.open(QIODevice::ReadOnly))
            before = f.readAll();
    }

    const Run run = stationdb(args, input);
    // Above 0 and not just unequal, so that the initial -1 of a run does not count as a proper
    // refusal.
    QVERIFY2(run.exitCode > 0, qPrintable(QString::number(run.exitCode)));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    if (setup == NoFile) {
        // SQLite likes to create a file on opening; a command that only reads or sets must not
        // leave an empty database behind.
        QVERIFY(!QFileInfo::exists(path()));
        // The first folder of the path in the row "init, no folder".
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("no"))));
    }
    // Compared byte by byte: not even the header may have been touched, and a file that is no
    // database must not be overwritten by init.
    if (setup == Prepared || setup == Garbage) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == before);
    }
}

// Commands that read and commands that write, all run against a file that another connection
// holds.
void TestStationDb::lockedFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("set") << QStringList {"set", "ServerIP", "2.2.2.2"} << QByteArray();
    QTest::newRow("get") << QStringList {"get", "ServerIP"} << QByteArray();
    QTest::newRow("list") << QStringList {"list"} << QByteArray();
    // Long enough to be accepted, so that the lock is the only thing left to fail on.
    QTest::newRow("set-password") << QStringList {"set-password"} << QByteArray("password1\n");
    QTest::newRow("init") << QStringList {"init"} << QByteArray();
    QTest::newRow("outbox list") << QStringList {"outbox", "list"} << QByteArray();
    QTest::newRow("outbox requeue") << QStringList {"outbox", "requeue", "--refused"} << QByteArray();
    QTest::newRow("outbox clear") << QStringList {"outbox", "clear", "--yes"} << QByteArray();
}

// Each command has to give up with a message that says "locked" instead of hanging or reporting an
// empty result.
void TestStationDb::lockedFile()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    QCOMPARE(
        stationdb({QStringLiteral("set"), QStringLiteral("ServerIP"), QStringLiteral("1.1.1.1")}).exitCode,
        0);
    {
        // A second connection in the test process; the block ends it before the file is read
        // again.
        RawConnection locker(path(), QStringLiteral("locker"));
        QVERIFY(locker.isOpen());
        // Takes the lock at once, without waiting for a first write, so the file is held before
        // the command starts.
        QVERIFY(locker.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        const Run run = stationdb(args, input);
        QVERIFY2(run.exitCode > 0, qPrintable(run.out));
        QVERIFY2(run.err.contains(QStringLiteral("locked")), qPrintable(run.err));
        // Let go before the closing check, which could not read the file otherwise.
        QVERIFY(locker.exec(QStringLiteral("ROLLBACK")));
    }
    const Run list = stationdb({QStringLiteral("list")});
    QCOMPARE(list.exitCode, 0);
    QCOMPARE(list.out, QStringLiteral("ServerIP=1.1.1.1\n"));
}

void TestStationDb::readOnlyFile()
{
    // Root may write to a file whatever its mode, so the refusal could not be provoked.
    if (::geteuid() == 0)
        QSKIP("file permissions do not bind root");
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    // Read for the owner and nothing else. The file stays readable, so get must go on working
    // while set is refused.
    QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0400) == 0);
    const Run run = stationdb({QStringLiteral("set"), QStringLiteral("ServerIP"), QStringLiteral("1.2.3.4")});
    QVERIFY(run.exitCode > 0);
    QVERIFY2(run.err.contains(QStringLiteral("read-only")), qPrintable(run.err));
    QCOMPARE(stationdb({QStringLiteral("get"), QStringLiteral("ServerIP")}).exitCode, 0);
}

void TestStationDb::outbox_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // Seq:State of every row afterwards
    QTest::addColumn<QString>("rows");

    // What the three bindings look like when a command has changed nothing.
    const QString unchanged = QStringLiteral("1:pending,2:refused,3:refused");
    // Columns are parted by tabs, which is why tabs inside a value must not come through.
    const QString header = QStringLiteral("SEQ\tPLATE\tCARD\tSTATE\tCREATED\tATTEMPTS\tLAST ERROR\n");
    // The second binding is stored with a tab in the plate and a line feed in the error text. Both
    // are shown as a blank, so each binding stays one line with the same number of columns.
    QTest::newRow("list") << QStringList {"outbox", "list"} << 0
                          << header
            + QString::fromUtf8("1\t京A1\t7\tpending\t2026-12-20 09:00:00\t0\t\n"
                                "2\t京B 2\t8\trefused\t2026-12-20 09:00:01\t3\tsuccess 0\n"
                                "3\t京C3\t9\trefused\t2026-12-20 09:00:02\t1\tx\n")
                          << "" << unchanged;
    // The other file has an empty outbox, so only the heading comes; the bindings in KV_DATA must
    // not show.
    QTest::newRow("list elsewhere") << QStringList {"outbox", "list", "--file", "other"} << 0 << header << ""
                                    << unchanged;
    QTest::newRow("requeue one") << QStringList {"outbox", "requeue", "2"} << 0 << "requeued 2\n"
                                 << ""
                                 << "1:pending,2:pending,3:refused";
    // The pending one is not counted: 2 are requeued out of 3.
    QTest::newRow("requeue every refused")
        << QStringList {"outbox", "requeue", "--refused"} << 0 << "requeued 2 refused binding(s)\n"
        << ""
        << "1:pending,2:pending,3:pending";
    // Well formed but not there: status 1, while wrong usage of the command gives 2.
    QTest::newRow("requeue unknown") << QStringList {"outbox", "requeue", "9"} << 1 << ""
                                     << "no binding 9" << unchanged;
    QTest::newRow("requeue word") << QStringList {"outbox", "requeue", "two"} << 1 << ""
                                  << "number from 1" << unchanged;
    QTest::newRow("requeue zero") << QStringList {"outbox", "requeue", "0"} << 1 << ""
                                  << "number from 1" << unchanged;
    // A sign is refused here too, although it would come to an existing number.
    QTest::newRow("requeue signed") << QStringList {"outbox", "requeue", "+2"} << 1 << ""
                                    << "number from 1" << unchanged;
    QTest::newRow("requeue nothing") << QStringList {"outbox", "requeue"} << 2 << ""
                                     << "outbox takes" << unchanged;
    // Without the confirmation nothing is removed, and the message names the option that is
    // needed.
    QTest::newRow("clear unconfirmed") << QStringList {"outbox", "clear"} << 2 << ""
                                       << "--yes" << unchanged;
    // The option stands between outbox and its action and names the default file. Pending and
    // refused bindings go alike, so 3 are cleared and no row is left.
    QTest::newRow("clear confirmed elsewhere")
        << QStringList {"outbox", "--file", "KV_DATA", "clear", "--yes"} << 0 << "cleared 3 binding(s)\n"
        << ""
        << "";
    QTest::newRow("clear, wrong word") << QStringList {"outbox", "clear", "--no"} << 2 << ""
                                       << "Unknown option 'no'" << unchanged;
    // The option belongs to outbox but not to this action.
    QTest::newRow("--yes elsewhere") << QStringList {"outbox", "list", "--yes"} << 2 << ""
                                     << "outbox takes" << unchanged;
    QTest::newRow("--refused for clear") << QStringList {"outbox", "clear", "--yes", "--refused"} << 2 << ""
                                         << "outbox takes" << unchanged;
    QTest::newRow("no action") << QStringList {"outbox"} << 2 << ""
                               << "outbox takes" << unchanged;
    QTest::newRow("unknown action") << QStringList {"outbox", "send"} << 2 << ""
                                    << "outbox takes" << unchanged;
    QTest::newRow("list, extra") << QStringList {"outbox", "list", "all"} << 2 << ""
                                 << "outbox takes" << unchanged;
}

// Runs one outbox command against three known bindings and then compares the state of every row.
void TestStationDb::outbox()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, rows);
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    // A second database for the rows that name another file; its outbox stays empty.
    QCOMPARE(
        stationdb({QStringLiteral("init"), QStringLiteral("--file"), path(QStringLiteral("other"))}).exitCode,
        0);
    // Seq is not given, so the three get 1, 2 and 3 in this order. char(9) is a tab and char(10) a
    // line feed.
    sqlite(path(),
        QStringLiteral(
            "INSERT INTO BindingOutbox (CarPlnum, Epc, CreatedAt, Attempts, State, LastError) VALUES "
            "('京A1', '7', '2026-12-20 09:00:00', 0, 'pending', ''), "
            "('京B' || char(9) || '2', '8', '2026-12-20 09:00:01', 3, 'refused', 'success' || char(10) || "
            "'0'), "
            "('京C3', '9', '2026-12-20 09:00:02', 1, 'refused', 'x')"));
    const Run run = stationdb(args);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, out);
    // A success must be silent on the error stream; otherwise a piece of the message is enough.
    if (err.isEmpty())
        QCOMPARE(run.err, err);
    else
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
    // The inner query puts the rows in order before they are joined to
    // "1:pending,2:refused,3:refused". group_concat gives null when there are no rows, which
    // ifnull turns into an empty text.
    QCOMPARE(sqlite(path(),
                 QStringLiteral("SELECT ifnull(group_concat(Seq || ':' || State), '') FROM "
                                "(SELECT * FROM BindingOutbox ORDER BY Seq)")),
        rows);
}

// Defines main() with a core application and no window system. The generated code included next
// refers to the slots by their declarations, so the test functions may be defined below it.
QTEST_GUILESS_MAIN(TestStationDb)
#include "tst_stationdb.moc"

void TestStationDb::outputTargets_data()
{
    // Either a copy of the database or the history as CSV; both must treat the target in the same
    // way.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("atTarget"); // "dangling", "link", "file" or nothing
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("message"); // empty: written
    // Six cases for each of the two commands, twelve rows in all.
    for (const QString &command : {QStringLiteral("backup"), QStringLiteral("csv")}) {
        const QByteArray c = command.toLatin1();
        QTest::newRow(QByteArray(c + ", new name").constData()) << command << QString() << false << QString();
        QTest::newRow(QByteArray(c + ", dangling link").constData())
            << command << "dangling" << false << "是符号链接";
        QTest::newRow(QByteArray(c + ", live link").constData())
            << command << "link" << false << "是符号链接";
        // --overwrite gives leave to replace a file, not to follow a link.
        QTest::newRow(QByteArray(c + ", live link, --overwrite").constData())
            << command << "link" << true << "是符号链接";
        QTest::newRow(QByteArray(c + ", existing file").constData())
            << command << "file" << false << "exists already";
        // The one case in which something that exists is replaced.
        QTest::newRow(QByteArray(c + ", existing file, --overwrite").constData())
            << command << "file" << true << QString();
    }
}

// Backups and exports hold the key or the bindings: never written through a link, never over a file
// unless asked, owner-only whatever the umask.
void TestStationDb::outputTargets()
{
    QFETCH(QString, command);
    QFETCH(QString, atTarget);
    QFETCH(bool, overwrite);
    QFETCH(QString, message);
    QCOMPARE(stationdb({QStringLiteral("init")}).exitCode, 0);
    QCOMPARE(
        stationdb({QStringLiteral("set"), QStringLiteral("SignKey"), QStringLiteral("604817")}).exitCode, 0);
    // The target is the name given to the command; the pointee is where a link of that name leads.
    const QString target = path(QStringLiteral("copy"));
    const QString pointee = path(QStringLiteral("pointee"));
    const QByteArray precious = "precious\n";
    // For "link" the content lies in the file behind the link, for "file" in the target itself.
    // For "dangling" nothing is written, so the link leads nowhere.
    if (atTarget == QLatin1String("link") || atTarget == QLatin1String("file")) {
        QFile f(atTarget == QLatin1String("link") ? pointee : target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(precious);
    }
    if (atTarget == QLatin1String("link") || atTarget == QLatin1String("dangling"))
        QVERIFY(QFile::link(pointee, target));
    QStringList args = command == QLatin1String("backup")
        ? QStringList {QStringLiteral("backup"), target}
        : QStringList {QStringLiteral("history"), QStringLiteral("--csv"), target};
    if (overwrite)
        args << QStringLiteral("--overwrite");
    // With a umask of 0 nothing is taken away from the mode a program asks for, so an owner-only
    // file below is the command's own doing. The child inherits the mask, and the test's own is
    // put back right after the run.
    const mode_t saved = ::umask(0);
    const Run run = stationdb(args);
    ::umask(saved);
    if (!message.isEmpty()) {
        QCOMPARE(run.exitCode, 1);
        // The message must name the target as well as the reason.
        QVERIFY2(run.err.contains(target) && run.err.contains(message), qPrintable(run.err));
        // Writing through a dangling link would create the file it points to; its absence shows
        // that the link was not followed.
        if (atTarget == QLatin1String("dangling")) {
            QVERIFY(!QFileInfo::exists(pointee));
        } else {
            // Wherever the old content lay, it must be whole.
            QFile f(atTarget == QLatin1String("link") ? pointee : target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), precious);
        }
        // No part left behind either.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".copy")),
            QStringList());
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // A regular file of its own, also where one was replaced.
    QVERIFY(!QFileInfo(target).isSymLink());
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The old text is gone, which matters for the row with --overwrite.
    QVERIFY(f.readAll() != precious);
}

// The result must not depend on the umask: a usual one and one that hides nothing.
void TestStationDb::modesTightened_data()
{
    QTest::addColumn<int>("umaskValue");
    // Octal, as the leading zero says: it takes write permission from group and others.
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 000") << 0;
}

// A data folder made by hand and a KV_DATA copied in with wide modes: init makes them owner-only,
// and check names a file that others may read.
void TestStationDb::modesTightened()
{
    QFETCH(int, umaskValue);
    const mode_t saved = ::umask(mode_t(umaskValue));
    const QString folder = path(QStringLiteral("D"));
    QVERIFY(QDir().mkdir(folder));
    // Set explicitly, because mkdir leaves a mode that depends on the umask.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    const Run init = stationdb({QStringLiteral("--data-dir"), folder, QStringLiteral("init")});
    const QString kvData = folder + QStringLiteral("/KV_DATA");
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Kept aside for the comparisons at the end, because st is used again for the file.
    const int folderMode = int(st.st_mode & 0777);
    QCOMPARE(::stat(QFile::encodeName(kvData).constData(), &st), 0);
    // Has to be read now: the next step widens the file once more.
    const int fileMode = int(st.st_mode & 0777);

    // Wide again after init, so that check has something to name.
    QVERIFY(::chmod(QFile::encodeName(kvData).constData(), 0644) == 0);
    // A log file that another user made readable to all: the station cannot take it back.
    const QString foreign = folder + QStringLiteral("/log/vidstation_Debug_2026-01-05_log.txt");
    // The folder for logs is part of the data folder, so check looks there too.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/log")));
    {
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Giving a file to another user normally takes root. Elsewhere chowned is false and the last
    // check is left out. The mode is set after the change of owner, so it is 0644 whatever the
    // umask made of it.
    const bool chowned = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0
        && ::chmod(QFile::encodeName(foreign).constData(), 0644) == 0;
    const Run check = stationdb({QStringLiteral("--data-dir"), folder, QStringLiteral("check")});
    ::umask(saved);
    // Compared only now, after the umask has been put back.
    QCOMPARE(init.exitCode, 0);
    // A folder needs the execute bit to be entered, hence 0700 for it and 0600 for the file.
    QCOMPARE(folderMode, 0700);
    QCOMPARE(fileMode, 0600);
    QVERIFY2(check.err.contains(kvData + QStringLiteral(" is mode 0644, others may read it")),
        qPrintable(check.err));
    // The addition tells the technician why the mode stays as it is.
    if (chowned)
        QVERIFY2(check.err.contains(foreign
                     + QStringLiteral(" is mode 0644, others may read it: it belongs to another user")),
            qPrintable(check.err));
}
