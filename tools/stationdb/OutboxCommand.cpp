/*
 * Lists, requeues or clears the outbox of a station's file. OutboxCommand::run matches the words
 * and flags to one of the three functions above it, and each of those opens its own Session,
 * read-only for the list and writable for the others. The changes report through a counter how
 * many bindings they touched, which decides the message and, for a single Seq, the exit status.
 */
#include "OutboxCommand.h"

#include "BindingOutboxRow.h"
#include "CommandLine.h"
#include "Session.h"

#include <QSqlError>
#include <QTextStream>

using namespace stationdb;

namespace {

int outboxList(const QString &path)
{
    Session session(path);
    if (!session.openExisting(true))
        return Failed;
    QTextStream out(stdout);
    bool header = false;
    auto printHeader = [&] {
        if (!header)
            out << "SEQ\tPLATE\tCARD\tSTATE\tCREATED\tATTEMPTS\tLAST ERROR\n";
        header = true;
    };
    const long result = session.db().Select_BindingOutboxRows([&](const BindingOutboxRow &row) {
        printHeader();
        out << row.seq << '\t' << cell(row.plate) << '\t' << cell(row.epc) << '\t' << cell(row.state) << '\t'
            << cell(row.createdAt) << '\t' << row.attempts << '\t' << cell(row.lastError) << '\n';
    });
    if (result != 0) {
        // The rows are still in the stream's buffer; without this the error could appear before
        // them.
        out.flush();
        printErr(QStringLiteral("cannot read the outbox of ")
            + tableError(path, session.db(), QStringLiteral("outbox")));
        return Failed;
    }
    printHeader();
    return Ok;
}

int outboxRequeue(const QString &path, const QString &what)
{
    // With --refused the number is not parsed, and seq stays 0 and unused.
    const bool refused = what == QLatin1String("--refused");
    bool ok = false;
    const qint64 seq = refused ? 0 : what.toLongLong(&ok);
    // toLongLong accepts a leading plus, so "+5" has to be turned away by its sign. "12x" fails
    // the parse, and "0" and "-3" fail the range.
    if (!refused && (!ok || seq <= 0 || what.startsWith(QLatin1Char('+')))) {
        printErr(
            QStringLiteral("requeue wants the Seq of a binding (a number from 1) or --refused, not \"%1\"")
                .arg(what));
        return Failed;
    }
    Session session(path);
    if (!session.openExisting(false))
        return Failed;
    int changed = 0;
    const long result = refused ? session.db().Update_BindingOutboxRequeueRefused(&changed)
                                : session.db().Update_BindingOutboxRequeue(seq, &changed);
    if (result != 0) {
        printErr(QStringLiteral("cannot requeue in the outbox of ")
            + tableError(path, session.db(), QStringLiteral("outbox")));
        return Failed;
    }
    // A Seq that matches nothing is an error, whereas --refused with nothing refused succeeds and
    // reports 0.
    if (!refused && changed == 0) {
        printErr(QStringLiteral("no binding %1 in the outbox of %2").arg(seq).arg(path));
        return Failed;
    }
    printOut(refused ? QStringLiteral("requeued %1 refused binding(s)").arg(changed)
                     : QStringLiteral("requeued %1").arg(seq));
    return Ok;
}

int outboxClear(const QString &path)
{
    Session session(path);
    if (!session.openExisting(false))
        return Failed;
    int changed = 0;
    if (session.db().Delete_BindingOutboxAll(&changed) != 0) {
        printErr(QStringLiteral("cannot clear the outbox of ")
            + tableError(path, session.db(), QStringLiteral("outbox")));
        return Failed;
    }
    printOut(QStringLiteral("cleared %1 binding(s)").arg(changed));
    return Ok;
}

} // namespace

// Each form is accepted only with exactly its own words and flags: "list" with --yes, or "requeue
// 5" with --refused, ends in the usage error instead of having the extra flag ignored.
int OutboxCommand::run(
    const CommandLine &commandLine, const QString &path, const QStringList &args, bool refused, bool yes)
{
    // value(0) gives an empty string when no word follows "outbox", which matches no action and
    // reaches the usage error.
    const QString action = args.value(0);
    if (action == QLatin1String("list") && args.size() == 1 && !refused && !yes)
        return outboxList(path);
    if (action == QLatin1String("requeue") && args.size() == 2 && !refused && !yes)
        return outboxRequeue(path, args.at(1));
    // The flag is handed on as the word that outboxRequeue compares with.
    if (action == QLatin1String("requeue") && args.size() == 1 && refused && !yes)
        return outboxRequeue(path, QStringLiteral("--refused"));
    // Without --yes the file is not even opened.
    if (action == QLatin1String("clear") && args.size() == 1 && !refused) {
        if (yes)
            return outboxClear(path);
        printErr(QStringLiteral("outbox clear deletes every binding not yet sent: add --yes"));
        return Usage;
    }
    return commandLine.usageError(
        QStringLiteral("outbox takes list, requeue SEQ, requeue --refused or clear --yes"));
}
