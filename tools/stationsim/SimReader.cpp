/*
 * Simulates a card reader on a pseudo-terminal: it opens the line, optionally links a path to its
 * slave side, and writes one encoded frame per card from timers in the Qt event loop. SIGTERM and
 * SIGINT reach that loop through a pipe, written by the handler and watched by a notifier. Line,
 * link, pipe and handlers are set up in that order before the slave path is printed, and after the
 * loop the handlers, pipe and link are undone.
 */
#include "SimReader.h"

#include "CardFrame.h"
#include "PtyLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_SignalPipe[2] = {-1, -1};

void onSignal(int)
{
    // write() may be called from a signal handler, Qt functions may not. The pipe is non-blocking,
    // so a full one cannot stall the handler.
    const char byte = 1;
    const ssize_t ignored = ::write(g_SignalPipe[1], &byte, 1);
    (void)ignored;
}

void printLine(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int SimReader::run(const Options &options)
{
    const QString &linkPath = options.linkPath;
    const QList<int> &cards = options.cards;
    const double everySeconds = options.everySeconds;
    if (!QCoreApplication::instance()) {
        QTextStream(stderr) << "stationsim reader: needs an application object\n";
        return 1;
    }

    PtyLine line;
    if (!line.isOpen()) {
        QTextStream(stderr) << "stationsim reader: cannot open a pseudo-terminal: " << line.errorString()
                            << '\n';
        return 1;
    }
    // Frames nobody reads are dropped.
    ::fcntl(line.master(), F_SETFL, ::fcntl(line.master(), F_GETFL) | O_NONBLOCK);
    const QString slavePath = line.slavePath();

    if (!linkPath.isEmpty()) {
        const QFileInfo existing(linkPath);
        // Tested before exists(), which follows links: a link whose terminal is gone would count
        // as missing there, and symlink() would then fail on the occupied name.
        if (existing.isSymLink()) {
            QFile::remove(linkPath);
        } else if (existing.exists()) {
            QTextStream(stderr) << "stationsim reader: " << linkPath
                                << " exists and is not a symbolic link\n";
            return 1;
        }
        if (::symlink(QFile::encodeName(slavePath).constData(), QFile::encodeName(linkPath).constData())
            != 0) {
            QTextStream(stderr) << "stationsim reader: cannot make the link " << linkPath << ": "
                                << std::strerror(errno) << '\n';
            return 1;
        }
    }

    // Created before the handlers are installed, so that an early signal finds a descriptor to
    // write to.
    if (::pipe2(g_SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        QTextStream(stderr) << "stationsim reader: " << std::strerror(errno) << '\n';
        return 1;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldTerm, oldInt, oldPipe;
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGINT, &action, &oldInt);
    // A reader of our output that goes away must not end us before the link is removed.
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe);

    printLine(QStringLiteral("reader ") + slavePath);

    int exitCode = 0;
    {
        // The inner block destroys the notifier before its descriptor is closed below.
        QObject context;
        QSocketNotifier quitNotifier(g_SignalPipe[0], QSocketNotifier::Read);
        QObject::connect(
            &quitNotifier, &QSocketNotifier::activated, &context, [] { QCoreApplication::quit(); });

        int next = 0;
        auto writeNext = [&] {
            if (cards.isEmpty())
                return;
            const int card = cards.at(next);
            // Moves on before the write, so a card that could not be written is skipped, not
            // retried. With three cards the index runs 0, 1, 2, 0.
            next = (next + 1) % cards.size();
            const QByteArray frame = CardFrame::encode(card);
            const ssize_t n = ::write(line.master(), frame.constData(), static_cast<size_t>(frame.size()));
            if (n == frame.size())
                printLine(QStringLiteral("card %1").arg(card));
            else
                QTextStream(stderr) << "stationsim reader: card " << card
                                    << " not written (nobody reads the line)\n";
        };

        QTimer timer;
        if (everySeconds > 0) {
            timer.setInterval(static_cast<int>(everySeconds * 1000));
            QObject::connect(&timer, &QTimer::timeout, &context, writeNext);
            timer.start();
            // Sends the first card at once instead of after a full interval.
            QTimer::singleShot(0, &context, writeNext);
        } else {
            // Spaced out, so that the reader side sees one burst per card.
            for (int i = 0; i < cards.size(); ++i)
                QTimer::singleShot(300 * i, &context, writeNext);
        }
        exitCode = QCoreApplication::exec();
    }

    // The old handlers return before the pipe closes, so a late signal cannot make onSignal write
    // to a closed descriptor.
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    ::close(g_SignalPipe[0]);
    ::close(g_SignalPipe[1]);
    g_SignalPipe[0] = g_SignalPipe[1] = -1;
    // Another run may have replaced the link with its own, so it is removed only while it still
    // points at this line.
    if (!linkPath.isEmpty() && QFileInfo(linkPath).symLinkTarget() == slavePath)
        QFile::remove(linkPath);
    return exitCode;
}
