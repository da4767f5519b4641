/*
 * Turns the command line into a run of one sub-command, server or reader, and returns that run's
 * result as the exit status. One Options object in main() holds the option definitions, used both
 * to register them and to look up their values. The helpers share one convention: they return true
 * to go on, or false once *status holds the exit status, and main() then returns at once. The run
 * starts only after the whole command line has passed. Q_OS_UNIX comes from Qt's headers, so an
 * include that brings them in has to stay above the first test of it.
 */
#include "CommandLine.h"
#include "SimServer.h"
#ifdef Q_OS_UNIX
#include "SimReader.h"
#endif

#include <QCoreApplication>
#include <QHostAddress>

namespace {

// Read with QString::fromLatin1() in main(), so the text has to keep to Latin-1 characters.
const char *const kUsage =
    "usage: stationsim server [--listen ADDR:PORT] [--sign-key KEY] [--refuse-bindings] "
    "[--ignore-heartbeats]\n"
    "                         [--ignore-bindings] [--reply-delay MS] [--drop-after N]\n"
    "       stationsim reader [--link PATH] [--card N]... [--every SECONDS]\n"
    "Stand-ins for the station's server and card reader, for trials without hardware.\n"
    "\n"
    "Commands:\n"
    "  server   listen for stations, check every frame they send (start and end bytes, length, signature,\n"
    "           JSON body), print one line per frame and connection event, answer heartbeats and bindings\n"
    "  reader   open a pseudo-terminal standing in for the card reader, print \"reader PATH\" and write an\n"
    "           8-byte reader frame per card number\n";

// The command line's options, each with its help text and, where it takes one, the name of its
// value. A new option needs three things: a member here, a place in server() or reader(), and a
// line in serverOptions() or readerOptions() that reads it.
struct Options
{
    QCommandLineOption listen {QStringLiteral("listen"),
        QStringLiteral("address and port to listen on (default 127.0.0.1:40008; port 0: any free port)"),
        QStringLiteral("ADDR:PORT")};
    QCommandLineOption signKey {QStringLiteral("sign-key"),
        QStringLiteral("signing key shared with the stations; frames are checked against it"),
        QStringLiteral("KEY")};
    QCommandLineOption refuse {
        QStringLiteral("refuse-bindings"), QStringLiteral("answer every binding with success 0")};
    QCommandLineOption ignoreHeartbeats {
        QStringLiteral("ignore-heartbeats"), QStringLiteral("leave heartbeats unanswered")};
    QCommandLineOption ignoreBindings {
        QStringLiteral("ignore-bindings"), QStringLiteral("leave bindings unanswered")};
    QCommandLineOption replyDelay {QStringLiteral("reply-delay"),
        QStringLiteral("send every reply MS milliseconds after its frame, in order (0 to 3600000)"),
        QStringLiteral("MS")};
    QCommandLineOption dropAfter {QStringLiteral("drop-after"),
        QStringLiteral("close each connection after its N-th frame"), QStringLiteral("N")};
    QCommandLineOption refuseEvery {QStringLiteral("refuse-every"),
        QStringLiteral("refuse the bindings whose card number is a multiple of N"), QStringLiteral("N")};
    QCommandLineOption answerTwiceEvery {QStringLiteral("answer-twice-every"),
        QStringLiteral("answer every N-th binding twice"), QStringLiteral("N")};
    QCommandLineOption holdReplyEvery {QStringLiteral("hold-reply-every"),
        QStringLiteral("hold the reply to every N-th binding until its connection closed and "
                       "send it after the next registration"),
        QStringLiteral("N")};
    QCommandLineOption strayReplyEvery {QStringLiteral("stray-reply-every"),
        QStringLiteral("send a binding reply that answers nothing after the registration of "
                       "the first and every N-th connection"),
        QStringLiteral("N")};
    QCommandLineOption badReplySignatureEvery {QStringLiteral("bad-reply-signature-every"),
        QStringLiteral("spoil the signature of every N-th reply"), QStringLiteral("N")};
    QCommandLineOption unsignedReplies {QStringLiteral("unsigned-replies"),
        QStringLiteral("put 32 zeros where the replies' signature belongs, as a server that does not sign")};
    QCommandLineOption heartbeatFlood {QStringLiteral("heartbeat-flood"),
        QStringLiteral("after each registration send heartbeat replies without end, as fast as the "
                       "station reads them")};
    QCommandLineOption link {QStringLiteral("link"),
        QStringLiteral("make PATH a symbolic link to the line (removed at the end)"), QStringLiteral("PATH")};
    QCommandLineOption card {QStringLiteral("card"),
        QStringLiteral("a card number to send, 0..65535; given again, the cards are sent in turn"),
        QStringLiteral("N")};
    QCommandLineOption every {QStringLiteral("every"),
        QStringLiteral("send the next card every SECONDS (0.01 to 86400) instead of each once"),
        QStringLiteral("SECONDS")};

    // Used twice: main() registers these options for parsing, and refuses them when the command is
    // reader. An option missing from the list would get neither treatment.
    QList<QCommandLineOption> server() const
    {
        return {listen, signKey, refuse, ignoreHeartbeats, ignoreBindings, replyDelay, dropAfter, refuseEvery,
            answerTwiceEvery, holdReplyEvery, strayReplyEvery, badReplySignatureEvery, unsignedReplies,
            heartbeatFlood};
    }
    // The counterpart for reader; main() checks it against the server command too, also on systems
    // where the reader itself is not built.
    QList<QCommandLineOption> reader() const { return {link, card, every}; }
};

// An option of the other sub-command is a usage error, not silently ignored.
bool onlyOptionsOf(const CommandLine &commandLine, const QString &command,
    const QList<QCommandLineOption> &others, int *status)
{
    // Stops at the first option set in the order of the list, not of the command line. With
    // command "server" and --card 5 given, the message says that --card is not an option of
    // "stationsim server".
    for (const QCommandLineOption &option : others) {
        if (commandLine.isSet(option)) {
            *status = commandLine.usageError(QStringLiteral("--%1 is not an option of \"stationsim %2\"")
                                                 .arg(option.names().constFirst(), command));
            return false;
        }
    }
    return true;
}

// Reads a whole number from low to high, both ends included. Because *value is written before the
// range is checked, it may hold 0 or a number out of range after a false return, and the caller
// must not use it then.
bool number(const CommandLine &commandLine, const QCommandLineOption &option, int low, int high, int *value,
    int *status)
{
    QString text;
    if (!commandLine.singleValue(option, &text, status))
        return false;
    // No text leaves *value as it is, so the default in SimServer::Options stands. That is how
    // --drop-after keeps its 0 for "never" although the lowest number it accepts is 1.
    if (text.isEmpty())
        return true;
    bool ok = false;
    *value = text.toInt(&ok);
    // toInt() also clears ok when the number does not fit an int, so 3000000000 is refused here
    // instead of wrapping to some other value.
    if (!ok || *value < low || *value > high) {
        *status = commandLine.usageError(QStringLiteral("--%1 wants a number from %2 to %3: %4")
                                             .arg(option.names().constFirst())
                                             .arg(low)
                                             .arg(high)
                                             .arg(text));
        return false;
    }
    return true;
}

// Fills *server from the options. After a false return it may be filled only in part, which does
// no harm as main() then leaves without running the server.
bool serverOptions(const CommandLine &commandLine, const Options &o, SimServer::Options *server, int *status)
{
    QString listen;
    if (!commandLine.singleValue(o.listen, &listen, status))
        return false;
    if (!listen.isEmpty()) {
        // The last colon parts the port from the address, because an IPv6 address has colons of
        // its own: [::1]:40008 gives the host [::1] and the port 40008.
        const int colon = listen.lastIndexOf(QLatin1Char(':'));
        // Stays false when there is no colon or nothing after it, so an address without a port is
        // refused below.
        bool portOk = false;
        const uint port = colon < 0 ? 0 : listen.mid(colon + 1).toUInt(&portOk);
        QString host = colon < 0 ? QString() : listen.left(colon);
        // The brackets only set an IPv6 address apart from its port; QHostAddress wants it without
        // them, as ::1.
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        // QHostAddress parses numeric addresses and looks no names up, so localhost is translated
        // here, to the IPv4 loopback address. Any other name gives a null address and a usage
        // error, as does an empty host in ":40008".
        const QHostAddress address =
            host == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(host);
        // The upper limit has to be checked before the cast to quint16 below, which would turn
        // 70000 into 4464. Port 0 passes: the system then picks a free one.
        if (!portOk || port > 65535 || address.isNull()) {
            *status =
                commandLine.usageError(QStringLiteral("--listen wants ADDR:PORT, e.g. 127.0.0.1:40008"));
            return false;
        }
        server->address = address;
        server->port = quint16(port);
    }
    QString key;
    if (!commandLine.singleValue(o.signKey, &key, status))
        return false;
    // The key is the UTF-8 bytes of the text, so a station must encode a key with characters
    // beyond ASCII the same way to get matching signatures.
    server->signKey = key.toUtf8();
    server->refuseBindings = commandLine.isSet(o.refuse);
    server->ignoreHeartbeats = commandLine.isSet(o.ignoreHeartbeats);
    server->ignoreBindings = commandLine.isSet(o.ignoreBindings);
    server->unsignedReplies = commandLine.isSet(o.unsignedReplies);
    server->heartbeatFlood = commandLine.isSet(o.heartbeatFlood);
    // The && chain stops at the first number refused, so one usage error is reported and its
    // status is not overwritten by a later option. The counts start at 1, since 0 means "off" in
    // SimServer and is had by leaving the option out; a delay of 0 is a real value, "at once".
    return number(commandLine, o.replyDelay, 0, 3600000, &server->replyDelay, status)
        && number(commandLine, o.dropAfter, 1, 1000000000, &server->dropAfter, status)
        && number(commandLine, o.refuseEvery, 1, 1000000000, &server->refuseEvery, status)
        && number(commandLine, o.answerTwiceEvery, 1, 1000000000, &server->answerTwiceEvery, status)
        && number(commandLine, o.holdReplyEvery, 1, 1000000000, &server->holdReplyEvery, status)
        && number(commandLine, o.strayReplyEvery, 1, 1000000000, &server->strayReplyEvery, status)
        && number(
            commandLine, o.badReplySignatureEvery, 1, 1000000000, &server->badReplySignatureEvery, status);
}

#ifdef Q_OS_UNIX
// The virtual reader is a pseudo-terminal: Unix only.
bool readerOptions(const CommandLine &commandLine, const Options &o, SimReader::Options *reader, int *status)
{
    if (!commandLine.singleValue(o.link, &reader->linkPath, status))
        return false;
    // Cards are added in the order values() gives them, and repeats are kept: --card 7 --card 7
    // makes two entries.
    for (const QString &text : commandLine.values(o.card)) {
        bool ok = false;
        const int card = text.toInt(&ok);
        // The limit is the largest number 16 bits can hold.
        if (!ok || card < 0 || card > 65535) {
            *status = commandLine.usageError(QStringLiteral("a card number is 0..65535: %1").arg(text));
            return false;
        }
        reader->cards << card;
    }
    QString every;
    if (!commandLine.singleValue(o.every, &every, status))
        return false;
    // Without a value everySeconds keeps the default from SimReader::Options.
    if (!every.isEmpty()) {
        bool ok = false;
        reader->everySeconds = every.toDouble(&ok);
        if (!ok || reader->everySeconds < 0.01 || reader->everySeconds > 86400) {
            *status =
                commandLine.usageError(QStringLiteral("--every takes 0.01 to 86400 seconds: %1").arg(every));
            return false;
        }
    }
    return true;
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    // Has to exist before parsing and is handed to the helpers afterwards, so that options are
    // looked up by the same definitions they were registered with.
    const Options o;
    CommandLine commandLine(QStringLiteral("stationsim"), QString::fromLatin1(kUsage));
    commandLine.addOptions(QStringLiteral("Options of server:"), o.server());
    commandLine.addOptions(QStringLiteral("Options of reader:"), o.reader());
    commandLine.setNotes(
        QStringLiteral("Exit status: 0 stopped, 1 cannot listen or open the line, 2 usage error.\n"));
    int status = 0;
    if (!commandLine.parse(CommandLine::arguments(argc, argv), &status))
        return status;
    const QStringList positional = commandLine.positionalArguments();
    // Exactly one word may stand outside the options. None asks which command is meant; with two,
    // such as "server reader", the message repeats both.
    if (positional.size() != 1)
        return commandLine.usageError(positional.isEmpty()
                ? QStringLiteral("server or reader?")
                : QStringLiteral("one command only: %1").arg(positional.join(QLatin1Char(' '))));
    const QString command = positional.constFirst();
    if (command == QLatin1String("server")) {
        SimServer::Options server;
        // The other command's options are checked first, so a stray --link is reported before any
        // faulty value of the server's own options.
        if (!onlyOptionsOf(commandLine, command, o.reader(), &status)
            || !serverOptions(commandLine, o, &server, &status))
            return status;
        // Made only now, as the parsing above takes argc and argv directly and needs no
        // application object. It has to live until run() returns, because the server's sockets and
        // timers depend on it.
        QCoreApplication app(argc, argv);
        return SimServer::run(server);
    }
#ifdef Q_OS_UNIX
    // Where this block is not built, "reader" falls through to the unknown command error below.
    if (command == QLatin1String("reader")) {
        SimReader::Options reader;
        if (!onlyOptionsOf(commandLine, command, o.server(), &status)
            || !readerOptions(commandLine, o, &reader, &status))
            return status;
        QCoreApplication app(argc, argv);
        return SimReader::run(reader);
    }
#endif
    return commandLine.usageError(QStringLiteral("unknown command: %1").arg(command));
}
