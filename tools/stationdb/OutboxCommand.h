#ifndef OUTBOXCOMMAND_H
#define OUTBOXCOMMAND_H

#include <QString>
#include <QStringList>

class CommandLine;

// `stationdb outbox list | requeue SEQ | requeue --refused | clear --yes`: the bindings not yet taken
// by the server, listed, sent again or deleted.
class OutboxCommand
{
public:
    // The exit status of stationdb; args are the words after "outbox".
    static int run(
        const CommandLine &commandLine, const QString &path, const QStringList &args, bool refused, bool yes);

private:
    OutboxCommand() = delete;
};

#endif // OUTBOXCOMMAND_H
