/*
 * Turns the argument list into the station's data folder and kiosk flag. A Parser built for the
 * one call holds both options and the help texts. parse() copies the results into the members only
 * after the checks on it have passed, so a false return leaves them as they were. helpText()
 * builds its own Parser and needs no parse() before it.
 */
#include "StationOptions.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "StationPaths.h"

#include <QDir>

// parse() hands on the status CommandLine sets, so the build stops if the two constants ever
// differ.
static_assert(CommandLine::UsageStatus == ExitStatus::Usage, "one usage status for every program");

const char *const StationOptions::Program = "vidstation";

namespace {

const char *const kUsage =
    "usage: vidstation [--kiosk] [--data-dir DIR]\n"
    "The vehicle identification station: reads each vehicle's RFID card from the card reader, binds it\n"
    "to the plate number, stores the pair in KV_DATA and sends it to the site server.\n";

const char *const kNotes =
    "Without --data-dir: ./KV_DATA if the working folder holds one (logs beside the executable where it\n"
    "may write, else ./log), otherwise KV_DATA and log in the user's data folder.\n"
    "Exit status: 0 closed or stopped, 2 usage error, 3 another station runs on the same KV_DATA,\n"
    "6 KV_DATA unusable, 7 no display, 8 the lock file cannot be taken.\n";

struct Parser
{
    // mid(2) cuts the leading dashes off DataDirOption, since QCommandLineOption takes names
    // without them.
    Parser()
        : commandLine(QString::fromLatin1(StationOptions::Program), QString::fromLatin1(kUsage))
        , dataDir(QString::fromLatin1(StationPaths::DataDirOption).mid(2),
              QStringLiteral("use DIR/KV_DATA and write the log files to DIR/log"), QStringLiteral("DIR"))
        , kiosk(QStringLiteral("kiosk"),
              QStringLiteral("started by the kiosk session (the unit, the autostart entry)"))
    {
        commandLine.addOptions(QString(), {dataDir, kiosk});
        commandLine.setNotes(QString::fromLatin1(kNotes));
    }

    CommandLine commandLine;
    QCommandLineOption dataDir;
    QCommandLineOption kiosk;
};

} // namespace

bool StationOptions::parse(const QStringList &arguments, int *status)
{
    Parser parser;
    if (!parser.commandLine.parseOptionsOnly(arguments, status))
        return false;
    QString dataDir;
    if (!parser.commandLine.singleValue(parser.dataDir, &dataDir, status))
        return false;
    // mid(1) keeps the slash: "~/kv" becomes the home path plus "/kv", and "~" alone the home
    // path. A form such as "~other/kv" stays as typed.
    if (dataDir == QLatin1String("~") || dataDir.startsWith(QLatin1String("~/")))
        dataDir = QDir::homePath() + dataDir.mid(1);
    m_DataDir = dataDir;
    m_Kiosk = parser.commandLine.isSet(parser.kiosk);
    return true;
}

QString StationOptions::helpText()
{
    return Parser().commandLine.helpText();
}
