/*
 * Wraps QCommandLineParser with one set of rules for options, help, version and usage errors. The
 * constructor registers the help and version options, and addOptions() hands the rest both to the
 * parser and to the groups that helpText() prints; parse() has to run after that and before any
 * value is read. Usage errors go through usageError(), whose result ends up in *status, so a false
 * result tells the program to end with that status.
 */
#include "CommandLine.h"

#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

void print(FILE *stream, const QString &text)
{
    // The stream's destructor flushes, so the text is out when print() returns.
    QTextStream out(stream);
    out << text;
}

} // namespace

CommandLine::CommandLine(const QString &program, const QString &usage)
    : m_Program(program)
    , m_Usage(usage)
    , m_Help(QStringList {QStringLiteral("h"), QStringLiteral("help")},
          QStringLiteral("print this help and exit"))
    , m_Version(QStringLiteral("version"), QStringLiteral("print the version and exit"))
{
    // "-data-dir" means "--data-dir", as Qt's own options accept one dash.
    m_Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_Parser.addOption(m_Help);
    m_Parser.addOption(m_Version);
}

void CommandLine::addOptions(const QString &heading, const QList<QCommandLineOption> &options)
{
    for (const QCommandLineOption &option : options)
        m_Parser.addOption(option);
    // Options with a heading form a group of their own, while addOption() calls in a row share one
    // group without a heading; a headed group between them starts a second one.
    if (!heading.isEmpty()) {
        m_Groups.append({heading, options});
        return;
    }
    // The program's general options come last, followed by the help and version options.
    if (m_Groups.isEmpty() || !m_Groups.constLast().first.isEmpty())
        m_Groups.append({QString(), {}});
    m_Groups.last().second.append(options);
}

bool CommandLine::parse(const QStringList &arguments, int *status)
{
    // Errors are looked at first, so "--help --bogus" ends with status 2; --help in turn wins over
    // --version.
    if (!m_Parser.parse(arguments)) {
        *status = usageError(m_Parser.errorText());
        return false;
    }
    if (m_Parser.isSet(m_Help)) {
        print(stdout, helpText());
        *status = 0;
        return false;
    }
    if (m_Parser.isSet(m_Version)) {
        print(stdout, versionText(m_Program) + QLatin1Char('\n'));
        *status = 0;
        return false;
    }
    return true;
}

bool CommandLine::parseOptionsOnly(const QStringList &arguments, int *status)
{
    if (!parse(arguments, status))
        return false;
    if (m_Parser.positionalArguments().isEmpty())
        return true;
    *status = usageError(
        QStringLiteral("unexpected argument: %1").arg(m_Parser.positionalArguments().constFirst()));
    return false;
}

bool CommandLine::singleValue(const QCommandLineOption &option, QString *value, int *status) const
{
    // values() has one entry per occurrence, so "--port A --port A" is refused although both
    // agree, and "--port=" arrives as one empty string.
    const QStringList given = m_Parser.values(option);
    // The messages use the last of the names: for "h" and "help" they say "--help".
    const QString name = QStringLiteral("--") + option.names().constLast();
    value->clear();
    if (given.size() > 1) {
        *status = usageError(QStringLiteral("%1 is given twice").arg(name));
        return false;
    }
    if (!given.isEmpty() && given.constFirst().isEmpty()) {
        *status = usageError(QStringLiteral("%1 needs a value (%2)").arg(name, option.valueName()));
        return false;
    }
    if (!given.isEmpty())
        *value = given.constFirst();
    return true;
}

int CommandLine::usageError(const QString &message) const
{
    print(stderr, m_Program % QStringLiteral(": ") % message % QLatin1Char('\n') % helpText());
    return UsageStatus;
}

QString CommandLine::optionNames(const QCommandLineOption &option)
{
    QStringList names;
    // One letter gets one dash, longer names two: the help option becomes "-h, --help".
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QLatin1Char(' ') + option.valueName();
    return text;
}

QString CommandLine::helpText() const
{
    // Works on a copy, so that repeated calls do not add the help and version options again.
    QList<QPair<QString, QList<QCommandLineOption>>> groups = m_Groups;
    if (groups.isEmpty() || !groups.constLast().first.isEmpty())
        groups.append({QString(), {}});
    groups.last().second.append({m_Help, m_Version});

    // The widest name column over all groups: with only "-h, --help" (10) and "--version" (9) both
    // are padded to 12 and the descriptions line up.
    int width = 0;
    for (const auto &group : groups) {
        for (const QCommandLineOption &option : group.second)
            width = qMax(width, optionNames(option).size());
    }
    QString text = m_Usage;
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    for (const auto &group : groups) {
        text += QLatin1Char('\n') + (group.first.isEmpty() ? QStringLiteral("Options:") : group.first)
            + QLatin1Char('\n');
        for (const QCommandLineOption &option : group.second)
            text += QStringLiteral("  ") % optionNames(option).leftJustified(width + 2) % option.description()
                % QLatin1Char('\n');
    }
    if (!m_Notes.isEmpty())
        text += QLatin1Char('\n') + m_Notes
            + (m_Notes.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n"));
    return text;
}

QString CommandLine::versionText(const QString &program)
{
    return program % QLatin1Char(' ') % QStringLiteral(STATION_VERSION);
}

QStringList CommandLine::arguments(int argc, char **argv)
{
    QStringList list;
#ifdef Q_OS_WIN
    // argv holds the arguments in the ANSI code page; the wide command line holds them as typed.
    int count = 0;
    // The result is one block, array and strings together, so a single LocalFree() releases it; on
    // null the argv loop below takes over.
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        for (int i = 0; i < count; ++i)
            list << QString::fromWCharArray(wide[i]);
        LocalFree(wide);
        return list;
    }
#endif
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}
