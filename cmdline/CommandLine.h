#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The command line of one of the station's programs, the same rules for all of them: options in any
// position among the arguments, "-h"/"--help" prints the help and "--version" the program and its
// version to standard output with exit status 0, an unknown option or a missing value gives one line
// and the help on standard error with exit status 2. Parsing needs no application object, so a
// window program answers these without a display.
class CommandLine
{
public:
    static constexpr int UsageStatus = 2;

    // `usage` is the help above the options: the synopsis lines, then what the program does.
    CommandLine(const QString &program, const QString &usage);

    // Options in groups, each printed under its heading ("Options:" for the first by default).
    void addOptions(const QString &heading, const QList<QCommandLineOption> &options);
    void addOption(const QCommandLineOption &option) { addOptions(QString(), {option}); }
    // Text printed after the options.
    void setNotes(const QString &notes) { m_Notes = notes; }

    // Parses `arguments`, the program's own name first. True when the program is to run; false when it
    // is done, with *status its exit status: 0 after the help or the version, 2 after a usage error.
    bool parse(const QStringList &arguments, int *status);
    // As parse, for a program that takes options only: any other argument is a usage error.
    bool parseOptionsOnly(const QStringList &arguments, int *status);

    bool isSet(const QCommandLineOption &option) const { return m_Parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_Parser.value(option); }
    QStringList values(const QCommandLineOption &option) const { return m_Parser.values(option); }
    QStringList positionalArguments() const { return m_Parser.positionalArguments(); }

    // The value of an option that takes a value, given at most once and not empty; false after a
    // usage error (printed, *status set). An option not given leaves *value empty and returns true.
    bool singleValue(const QCommandLineOption &option, QString *value, int *status) const;

    // One line saying what is wrong and the help, on standard error; returns the usage status.
    int usageError(const QString &message) const;

    QString helpText() const;
    QString program() const { return m_Program; }
    // "program 1.2.3", as --version prints it.
    static QString versionText(const QString &program);
    // The process arguments as the user gave them, without an application object.
    static QStringList arguments(int argc, char **argv);

private:
    static QString optionNames(const QCommandLineOption &option);

    QString m_Program;
    QString m_Usage;
    QString m_Notes;
    QCommandLineParser m_Parser;
    QList<QPair<QString, QList<QCommandLineOption>>> m_Groups;
    QCommandLineOption m_Help;
    QCommandLineOption m_Version;
};

#endif // COMMANDLINE_H
