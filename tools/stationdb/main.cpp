// stationdb: creates the station's database file and edits its settings store.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "BackupCommand.h"
#include "CommandLine.h"
#include "DatabaseCheck.h"
#include "DatabaseSchema.h"
#include "HistoryCommand.h"
#include "OutboxCommand.h"
#include "PasswordHash.h"
#include "PasswordPrompt.h"
#include "PrivateFiles.h"
#include "Session.h"
#include "SettingKeys.h"
#include "SettingRules.h"
#include "SqliteAssistant.h"
#include "StationPaths.h"

using namespace stationdb;

namespace {

// These two keys hold the secrets of the store: shown() masks their values, set() refuses
// LoginPassword outright and prints a warning after saving SignKey.
const QString kSignKey = SettingKeys::SignKey;
const QString kLoginPassword = SettingKeys::LoginPassword;
const QString kMask = QStringLiteral("******");
// For piped input this counts bytes of UTF-8, not characters: 512 two-byte letters already fill
// it.
const int kMaxPasswordBytes = 1024;

// Creates the file, which must not exist yet. The file will hold the signing key: on POSIX systems it is
// owner-only from the first byte; on Windows it gets the permissions of its folder (docs/db.md).
bool createOwnerOnly(const QString &path, QString *error)
{
#ifdef Q_OS_WIN
    QFile file(path);
    // NewOnly makes the open fail when the name is taken, so an existing database is not
    // truncated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = file.errorString();
        return false;
    }
    return true;
#else
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the name check and the creation one step: a file or link that appears after
    // init() looked is refused, not opened. O_CLOEXEC keeps the descriptor out of programs this
    // process might start.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The umask may have taken bits away, never added any; this states the mode exactly.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
    // The file is left with zero bytes, which SQLite accepts as an empty database, so init() can
    // open it and add the tables.
    return true;
#endif
}

// The command names in this text are matched by hand with the comparisons in main(); a new command
// has to be added in both places.
const char *const kUsage =
    "usage: stationdb [--file PATH | --data-dir DIR] <command> [arguments]\n"
    "Creates the station's database file KV_DATA and edits its settings.\n"
    "\n"
    "Commands:\n"
    "  init                 create the database file with every table, or add missing tables\n"
    "  set KEY VALUE        save a setting the station can use (--force: any key and value)\n"
    "  get KEY              print a setting\n"
    "  list                 print every setting as KEY=VALUE\n"
    "  set-password         ask for the login password twice on a terminal, or read one line from a pipe\n"
    "  set-key              the same for the signing key SignKey (six digits)\n"
    "  check                check the file as the station does at start, and its settings\n"
    "                       (exit 0 when the station can use the file and connect)\n"
    "  outbox list          print the bindings not yet taken by the server\n"
    "  outbox requeue SEQ   send a refused binding again (--refused: every refused one)\n"
    "  outbox clear --yes   delete every binding not yet sent\n"
    "  history [--since yyyy-MM-dd] [--until yyyy-MM-dd] [--plate P] [--card C] [--csv FILE]\n"
    "                       print the bindings made, or write them to a CSV file\n"
    "  backup FILE          write one consistent copy of the file (also while the station runs)\n"
    "  (backup and history --csv refuse a name that is taken unless --overwrite; a link always)\n";

const char *const kNotes =
    "Options may stand anywhere; a VALUE that starts with \"-\" follows \"--\". The file defaults to\n"
    "./KV_DATA; --data-dir DIR means DIR/KV_DATA, the file that \"vidstation --data-dir DIR\" reads\n"
    "(init creates DIR). SignKey and LoginPassword are never printed.\n"
    "Exit status: 0 done, 1 the operation failed, 2 usage error.\n";

bool isSecret(const QString &key)
{
    return key == kSignKey || key == kLoginPassword;
}

// An empty secret stays empty, so a listing shows that no key is set. Any other secret becomes the
// same six stars, whatever its length.
QString shown(const QString &key, const QString &value)
{
    return isSecret(key) && !value.isEmpty() ? kMask : value;
}

// Message handler that main() installs. Warnings and worse go to standard error as bare text,
// which keeps standard output for the results that scripts read.
void dropDebugOutput(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QTextStream(stderr) << msg << '\n';
}

// Makes a new empty file when the name is free, narrows the modes, then applies the schema. It can
// be run again on an existing database. An empty dataFolder means that no data folder was given,
// and then no folder's modes are touched.
int init(const QString &path, const QString &dataFolder)
{
    // Remembers whether this run made the file: that decides the wording at the end and whether a
    // failure may delete it.
    bool created = false;
    // exists() follows links, so a link to nowhere counts as absent here and is then refused by
    // createOwnerOnly().
    if (!QFileInfo::exists(path)) {
        QString error;
        if (!createOwnerOnly(path, &error)) {
            printErr(QStringLiteral("cannot create %1: %2").arg(path, error));
            return Failed;
        }
        created = true;
    } else if (!QFileInfo(path).isFile()) {
        // A directory or device of that name ends here, before its modes are changed or SQLite is
        // asked to open it.
        printErr(QStringLiteral("not a file: %1").arg(path));
        return Failed;
    }
    // A folder made by hand or a file copied in keeps its wider modes otherwise. Only a data folder is
    // the station's alone; a working folder is not.
    QList<std::pair<QString, bool>> names {{path, false}};
    // The folder goes first in the list, so it is narrowed before the file inside it.
    if (!dataFolder.isEmpty())
        names.prepend({dataFolder, true});
    for (const auto &[name, isFolder] : names) {
        QString done;
        QString error;
        // A failure to narrow the modes is reported but does not stop init() or change its exit
        // status. Both messages go to standard error, apart from the result line.
        if (!PrivateFiles::tighten(name, isFolder, &done, &error))
            printErr(error);
        else if (!done.isEmpty())
            printErr(QStringLiteral("made owner-only: ") + done);
    }
    int result = Ok;
    {
        // The session has a block of its own so that it is destroyed, and its hold on the file
        // with it, before the file may be removed below. Windows refuses to delete a file that is
        // still open.
        Session session(path);
        QString error;
        if (!session.open()) {
            result = Failed;
        } else if (!DatabaseSchema::apply(session.db().connection(), &error)) {
            printErr(QStringLiteral("cannot create the tables in %1: %2").arg(path, error));
            result = Failed;
        }
    }
    // Only a file made by this run is removed. One that was there before may hold settings and
    // bindings, so it stays even when the tables could not be added.
    if (result != Ok && created)
        QFile::remove(path);
    if (result == Ok)
        printOut(QStringLiteral("%1 %2").arg(
            created ? QStringLiteral("created") : QStringLiteral("updated"), path));
    return result;
}

// The checks come before the file is opened, so a refused key or value leaves the database
// untouched. force skips SettingRules alone: an empty key and LoginPassword are refused even with
// it.
int set(const QString &path, const QString &key, const QString &value, bool force)
{
    if (key.isEmpty()) {
        printErr(QStringLiteral("the key must not be empty"));
        return Failed;
    }
    if (key == kLoginPassword) {
        printErr(QStringLiteral("LoginPassword holds a password hash: use \"stationdb set-password\""));
        return Failed;
    }
    // An empty refusal means the value is accepted; otherwise the text says why not.
    const QString refusal = force ? QString() : SettingRules::refusal(key, value);
    if (!refusal.isEmpty()) {
        printErr(refusal + QStringLiteral(" (--force stores it anyway)"));
        // A value that breaks its rule counts as a usage error, exit status 2, while the two
        // refusals above give Failed.
        return Usage;
    }
    Session session(path);
    // The commands that write pass false here, those that only read pass true.
    if (!session.openExisting(false))
        return Failed;
    if (session.db().Insert_SystemConfigInfo(key, value) != 0) {
        printErr(QStringLiteral("cannot save %1 in %2: %3").arg(key, path, session.db().lastError().text()));
        return Failed;
    }
    // The value is already saved at this point, so this is a warning on standard error and the
    // exit status stays Ok.
    if (key == kSignKey)
        printErr(
            QStringLiteral("SignKey saved; the key is now in the shell's history and was visible to other "
                           "users while this ran: \"stationdb set-key\" asks for it instead"));
    return Ok;
}

int get(const QString &path, const QString &key)
{
    if (key.isEmpty()) {
        printErr(QStringLiteral("the key must not be empty"));
        return Failed;
    }
    Session session(path);
    if (!session.openExisting(true))
        return Failed;
    // An empty string alone does not tell a failed read from an empty setting, so lastError()
    // decides. It has to be looked at before the next query replaces it.
    const QString value = session.db().Select_SystemConfigInfo(key);
    if (session.db().lastError().isValid()) {
        printErr(
            QStringLiteral("cannot read %1 from %2: %3").arg(key, path, session.db().lastError().text()));
        return Failed;
    }
    // SignKey and LoginPassword come out masked here too, so a script cannot read them back with
    // this command.
    printOut(shown(key, value));
    return Ok;
}

// Fetches the keys first and then each value with a query of its own. A read that fails midway
// ends with Failed, after the lines before it have been printed.
int list(const QString &path)
{
    Session session(path);
    if (!session.openExisting(true))
        return Failed;
    SqliteAssistant &db = session.db();
    const QStringList keys = db.Select_SystemConfigKeys();
    if (db.lastError().isValid()) {
        printErr(QStringLiteral("cannot read the settings of %1: %2").arg(path, db.lastError().text()));
        return Failed;
    }
    for (const QString &key : keys) {
        const QString value = db.Select_SystemConfigInfo(key);
        if (db.lastError().isValid()) {
            printErr(QStringLiteral("cannot read %1 from %2: %3").arg(key, path, db.lastError().text()));
            return Failed;
        }
        printOut(key % QLatin1Char('=') % shown(key, value));
    }
    return Ok;
}

// One line from a pipe or a file, as scripts give it. `noun` names the secret in the messages.
bool secretFromInput(const QString &noun, QString *secret)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        printErr(QStringLiteral("cannot read standard input"));
        return false;
    }
    // The two bytes above the limit leave room for "\r\n": a password of 1024 bytes with a Windows
    // line end takes exactly 1026.
    QByteArray line = in.readLine(kMaxPasswordBytes + 2);
    const bool hadLineEnd = line.endsWith('\n');
    if (hadLineEnd)
        line.chop(1);
    // Without this, a file with Windows line ends would add an unseen character to the secret.
    if (line.endsWith('\r'))
        line.chop(1);
    // With no line end in what was read, the line may go on beyond it. A line of 3000 bytes fills
    // all 1026 and is refused instead of being cut to a shorter secret. A last line without a line
    // end is accepted up to the limit.
    if (!hadLineEnd && line.size() > kMaxPasswordBytes) {
        printErr(QStringLiteral("the %1 is longer than %2 bytes").arg(noun).arg(kMaxPasswordBytes));
        return false;
    }
    // Both a blank line and an input that ends at once arrive here, as readLine() returns nothing
    // at the end.
    if (line.isEmpty()) {
        printErr(QStringLiteral("no %1 on standard input (one line expected)").arg(noun));
        return false;
    }
    *secret = QString::fromUtf8(line);
    // Overwrites the raw bytes. The decoded copy now belongs to the caller, and setKey() and
    // setPassword() overwrite it after use.
    line.fill('\0');
    return true;
}

// At a terminal: typed unseen, twice, so that a typing error cannot lock everybody out.
bool secretFromTerminal(const QString &longNoun, const QString &noun, QString *secret)
{
    QString first;
    QString second;
    QString error;
    if (!PasswordPrompt::read(QStringLiteral("New %1: ").arg(longNoun), kMaxPasswordBytes, &first, &error)) {
        printErr(error);
        return false;
    }
    // Checked before the second prompt, so nobody is asked to repeat an empty entry.
    if (first.isEmpty()) {
        printErr(QStringLiteral("an empty %1 is refused; nothing saved").arg(noun));
        return false;
    }
    const bool read = PasswordPrompt::read(
        QStringLiteral("The same %1 again: ").arg(noun), kMaxPasswordBytes, &second, &error);
    // read is kept apart from same, so that a prompt that failed or was broken off is reported
    // with its own error and not as two entries that differ.
    const bool same = read && first == second;
    second.fill(QLatin1Char('\0'));
    if (!read)
        printErr(error);
    else if (!same)
        printErr(QStringLiteral("the two %1s differ; nothing saved").arg(noun));
    if (same)
        *secret = first;
    // After the assignment above, *secret and first share one buffer. fill() detaches before it
    // writes, so the caller's value survives; when the entries differ, the typed text itself is
    // overwritten.
    first.fill(QLatin1Char('\0'));
    return same;
}

// A terminal gets two prompts, while other input is read once, since a script has no typing errors
// to catch.
bool readSecret(const QString &longNoun, const QString &noun, QString *secret)
{
    return PasswordPrompt::isTerminal() ? secretFromTerminal(longNoun, noun, secret)
                                        : secretFromInput(noun, secret);
}

// SignKey typed at a prompt or piped in: never on the command line, where the shell's history and
// the process list would keep it.
int setKey(const QString &path)
{
    // Opened before the question, so that a missing or unusable file is reported before anybody
    // types the secret.
    Session session(path);
    if (!session.openExisting(false))
        return Failed;
    QString key;
    if (!readSecret(QStringLiteral("signing key"), QStringLiteral("key"), &key))
        return Failed;
    // The same rule as in set(), but with no way round it: this command does not take --force.
    const QString refusal = SettingRules::refusal(kSignKey, key);
    if (!refusal.isEmpty()) {
        key.fill(QLatin1Char('\0'));
        printErr(refusal + QStringLiteral("; nothing saved"));
        return Failed;
    }
    // The result is kept so that the key can be overwritten before success or failure is looked
    // at. A return placed between the two lines would leave it in memory.
    const long status = session.db().Insert_SystemConfigInfo(kSignKey, key);
    key.fill(QLatin1Char('\0'));
    if (status != 0) {
        printErr(QStringLiteral("cannot save SignKey in %1: %2").arg(path, session.db().lastError().text()));
        return Failed;
    }
    printOut(QStringLiteral("SignKey saved"));
    return Ok;
}

// Follows the order of setKey(): open, ask, check, save. What goes into the store is the hash, and
// the typed text is overwritten as soon as the hash exists.
int setPassword(const QString &path)
{
    Session session(path);
    if (!session.openExisting(false))
        return Failed;
    QString password;
    if (!readSecret(QStringLiteral("login password"), QStringLiteral("password"), &password))
        return Failed;
    // PasswordHash::length() does the counting because QString::size() counts UTF-16 units, in
    // which one emoji is two.
    if (PasswordHash::length(password) < PasswordHash::minPasswordLength) {
        password.fill(QLatin1Char('\0'));
        printErr(QStringLiteral("a password needs at least %1 characters; nothing saved")
                     .arg(PasswordHash::minPasswordLength));
        return Failed;
    }
    const QString hash = PasswordHash::hash(password);
    password.fill(QLatin1Char('\0'));
    if (session.db().Insert_SystemConfigInfo(kLoginPassword, hash) != 0) {
        printErr(
            QStringLiteral("cannot save LoginPassword in %1: %2").arg(path, session.db().lastError().text()));
        return Failed;
    }
    printOut(QStringLiteral("LoginPassword saved"));
    return Ok;
}

// The checks run from the gravest to the mildest. A missing log or a failed DatabaseCheck ends the
// run. After that all findings are printed, and only settings that keep the station from
// connecting make it fail. The log is looked for before the database is opened, because SQLite can
// create both side files when it opens one.
int check(const QString &path)
{
    // A shared-memory index without its log: the log was removed while a program had the file open,
    // and the commits it held live only in that program (a running station opens the file again
    // within seconds, with a new log).
    if (QFileInfo(path + QStringLiteral("-shm")).isFile()
        && !QFileInfo::exists(path + QStringLiteral("-wal"))) {
        printErr(QStringLiteral(
            "%1-wal is missing beside %1-shm: the write-ahead log was removed while the file was open")
                     .arg(path));
        return Failed;
    }
    SqliteAssistant db;
    db.setDatabaseName(path);
    db.setReadOnly(true);
    // The check's own line says what is wrong; the open error is part of it.
    db.setNotifier([](SqliteAssistant::Notice, const QString &) {});
    const DatabaseCheck result = DatabaseCheck::run(db);
    if (!result.ok()) {
        printErr(result.logText());
        return Failed;
    }
    // Stays true unless faults() clears it, so a fault can be printed without failing the check.
    bool connects = true;
    // The rules fetch values through this function and get the read error beside each one. The
    // error is blanked after a good read, so one failure does not stick to the settings read
    // later.
    const QStringList faults = SettingRules::faults(
        [&db](const QString &key, QString *error) {
            const QString value = db.Select_SystemConfigInfo(key);
            *error = db.lastError().isValid() ? db.lastError().text() : QString();
            return value;
        },
        &connects);
    for (const QString &fault : faults)
        printErr(fault);
    // The folder comes from the path that the check reports. For DIR/KV_DATA the files looked at
    // are those of DIR, the database itself and DIR/log.
    const QString folder = QFileInfo(result.filePath()).absolutePath();
    for (const QString &line : PrivateFiles::wideStationFiles(
             folder, QFileInfo(result.filePath()).absoluteFilePath(), folder + QStringLiteral("/log")))
        printErr(line);
    // A warning only: with this setting off the check can still end in "ok" and exit status 0.
    if (db.Select_SystemConfigInfo(SettingKeys::ReplySignature) == SettingKeys::ReplySignatureOff)
        printErr(
            QStringLiteral("setting ReplySignature is off: the server's replies are not checked, so anyone "
                           "who can answer on its address can forge them"));
    // Tested last, so that the faults and warnings above are all on the screen before the verdict.
    if (!connects) {
        printErr(QStringLiteral("%1: the station could not connect to its server with these settings")
                     .arg(result.filePath()));
        return Failed;
    }
    printOut(QStringLiteral("%1: ok").arg(result.filePath()));
    return Ok;
}

} // namespace

// Reads and checks the command line in full before a file is touched, then works out the path and
// hands over to one command. Options are matched against the command before its name is looked up:
// "stationdb foo --force" complains about --force, not about foo.
int main(int argc, char *argv[])
{
    CommandLine commandLine(QStringLiteral("stationdb"), QString::fromLatin1(kUsage));
    const QCommandLineOption fileOption(QStringLiteral("file"),
        QStringLiteral("the database file PATH instead of ./KV_DATA"), QStringLiteral("PATH"));
    // QCommandLineOption takes names without dashes, while the shared constant carries them:
    // mid(2) turns "--data-dir" into "data-dir".
    const QCommandLineOption dataDirOption(QString::fromLatin1(StationPaths::DataDirOption).mid(2),
        QStringLiteral("the database file DIR/KV_DATA, as vidstation --data-dir DIR"), QStringLiteral("DIR"));
    const QCommandLineOption refusedOption(
        QStringLiteral("refused"), QStringLiteral("outbox requeue: every refused binding"));
    const QCommandLineOption yesOption(
        QStringLiteral("yes"), QStringLiteral("outbox clear: yes, delete them"));
    const QCommandLineOption forceOption(
        QStringLiteral("force"), QStringLiteral("set: store the value even when it breaks the key's rule"));
    const QCommandLineOption sinceOption(QStringLiteral("since"),
        QStringLiteral("history: bindings made on DAY or later"), QStringLiteral("DAY"));
    const QCommandLineOption untilOption(QStringLiteral("until"),
        QStringLiteral("history: bindings made on DAY or earlier"), QStringLiteral("DAY"));
    const QCommandLineOption plateOption(
        QStringLiteral("plate"), QStringLiteral("history: bindings of this plate"), QStringLiteral("P"));
    const QCommandLineOption cardOption(
        QStringLiteral("card"), QStringLiteral("history: bindings of this card"), QStringLiteral("C"));
    const QCommandLineOption overwriteOption(QStringLiteral("overwrite"),
        QStringLiteral("backup, history --csv: replace a file of that name (never a link)"));
    const QCommandLineOption csvOption(QStringLiteral("csv"),
        QStringLiteral("history: write a CSV file instead of the table"), QStringLiteral("FILE"));
    commandLine.addOptions(QString(),
        {fileOption, dataDirOption, refusedOption, yesOption, forceOption, sinceOption, untilOption,
            plateOption, cardOption, csvOption, overwriteOption});
    commandLine.setNotes(QString::fromLatin1(kNotes));
    int status = Ok;
    if (!commandLine.parse(CommandLine::arguments(argc, argv), &status))
        return status;

    QStringList positional = commandLine.positionalArguments();
    if (positional.isEmpty())
        return commandLine.usageError(QStringLiteral("no command"));
    // Taken out of the list, so that positional holds just the command's own arguments and can be
    // counted below.
    const QString command = positional.takeFirst();
    if (command == QLatin1String("help")) {
        QTextStream(stdout) << commandLine.helpText();
        return Ok;
    }
    QString dataDir;
    QString file;
    if (!commandLine.singleValue(dataDirOption, &dataDir, &status)
        || !commandLine.singleValue(fileOption, &file, &status))
        return status;
    // From here on an empty string stands for an option that was not given; the choice of the path
    // below relies on it.
    if (!file.isEmpty() && !dataDir.isEmpty())
        return commandLine.usageError(QStringLiteral("give either --file or --data-dir"));
    const bool refused = commandLine.isSet(refusedOption);
    const bool yes = commandLine.isSet(yesOption);
    if ((refused || yes) && command != QLatin1String("outbox"))
        return commandLine.usageError(QStringLiteral("--refused and --yes belong to \"stationdb outbox\""));
    const bool force = commandLine.isSet(forceOption);
    if (force && command != QLatin1String("set"))
        return commandLine.usageError(QStringLiteral("--force belongs to \"stationdb set\""));
    HistoryCommand::Options history;
    // Ties each option of history to the field that receives its value. A new one needs a row here
    // and a place in addOptions() above; the loop then also refuses it for other commands.
    const QList<std::pair<const QCommandLineOption *, QString *>> historyValues {
        {&sinceOption, &history.since}, {&untilOption, &history.until}, {&plateOption, &history.plate},
        {&cardOption, &history.card}, {&csvOption, &history.csv}};
    for (const auto &[option, value] : historyValues) {
        if (!commandLine.singleValue(*option, value, &status))
            return status;
        if (commandLine.isSet(*option) && command != QLatin1String("history"))
            return commandLine.usageError(
                QStringLiteral("--%1 belongs to \"stationdb history\"").arg(option->names().first()));
    }

    const bool overwrite = commandLine.isSet(overwriteOption);
    history.overwrite = overwrite;
    if (overwrite && command != QLatin1String("backup") && command != QLatin1String("history"))
        return commandLine.usageError(
            QStringLiteral("--overwrite belongs to \"stationdb backup\" and \"stationdb history --csv\""));

    // Has to exist before a command opens a database, because Qt finds its SQL driver plugins
    // through the application object.
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(dropDebugOutput);
    // The station's own rule for --data-dir, so both read and write the same file.
    const StationPaths dataPaths =
        StationPaths::resolve(dataDir, QDir::currentPath(), QString(), false, QString());
    // --file wins, then comes the default in the working folder, and --data-dir DIR gives
    // DIR/KV_DATA.
    const QString path = !file.isEmpty() ? file
        : dataDir.isEmpty()              ? QStringLiteral("./KV_DATA")
                                         : dataPaths.databaseFile();

    struct Command
    {
        const char *name;
        int arguments;
    };
    // outbox and backup receive their arguments uncounted and history takes none, so these three
    // are handled before the table of fixed counts.
    if (command == QLatin1String("outbox"))
        return OutboxCommand::run(commandLine, path, positional, refused, yes);
    if (command == QLatin1String("history")) {
        if (!positional.isEmpty())
            return commandLine.usageError(QStringLiteral("history takes options only"));
        return HistoryCommand::run(path, history);
    }
    if (command == QLatin1String("backup"))
        return BackupCommand::run(path, positional, overwrite);
    const Command commands[] = {
        {"init", 0}, {"set", 2}, {"get", 1}, {"list", 0}, {"set-password", 0}, {"set-key", 0}, {"check", 0}};
    for (const Command &c : commands) {
        if (command != QLatin1String(c.name))
            continue;
        // The count must match exactly: "set SignKey" leaves one argument where two are expected
        // and ends as a usage error.
        if (positional.size() != c.arguments)
            return commandLine.usageError(
                QStringLiteral("%1 takes %2 argument(s)").arg(command).arg(c.arguments));
        if (command == QLatin1String("init")) {
            // The folder is made after the argument count has been checked, so a mistyped init
            // leaves nothing behind. The other commands do not create it.
            if (!dataDir.isEmpty() && !dataPaths.makeDataFolder()) {
                printErr(QStringLiteral("cannot create the folder %1").arg(dataPaths.dataFolder()));
                return Failed;
            }
            return init(path, dataDir.isEmpty() ? QString() : dataPaths.dataFolder());
        }
        if (command == QLatin1String("set"))
            return set(path, positional.at(0), positional.at(1), force);
        if (command == QLatin1String("get"))
            return get(path, positional.at(0));
        if (command == QLatin1String("list"))
            return list(path);
        if (command == QLatin1String("check"))
            return check(path);
        if (command == QLatin1String("set-key"))
            return setKey(path);
        // set-password is the one name in the table without a test of its own. A command added to
        // the table needs its branch above this line, or it would ask for a new password.
        return setPassword(path);
    }
    // Reached when no name in the table matched, as each match returns inside the loop.
    return commandLine.usageError(QStringLiteral("unknown command: %1").arg(command));
}
