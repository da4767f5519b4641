/*
 * Reads one line from the terminal with echo switched off and puts the terminal back before it
 * looks at the result. On Windows the console API does this with a mode saved in a local variable.
 * Elsewhere the saved settings live in a global, because a signal handler has to restore them when
 * the program is interrupted during the prompt. In both branches the limit counts UTF-8 bytes, not
 * characters.
 */
#include "PasswordPrompt.h"

#include <QByteArray>
#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#include <io.h>
#include <vector>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

void printPrompt(const QString &text)
{
    QTextStream err(stderr);
    err << text;
    err.flush();
}

#ifndef Q_OS_WIN
// Filled by read() before the handlers are installed, so the handler has valid settings to put
// back.
struct termios g_Saved;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction g_OldActions[sizeof kSignals / sizeof kSignals[0]];

// Async-signal-safe: puts the echo back, then lets the signal do what it would have done.
void restoreAndRaise(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_Saved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
#endif

} // namespace

bool PasswordPrompt::isTerminal()
{
#ifdef Q_OS_WIN
    DWORD mode = 0;
    // The call fails for a pipe or a file, which makes it the test for a console.
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return ::isatty(STDIN_FILENO) == 1;
#endif
}

bool PasswordPrompt::read(const QString &prompt, int maxBytes, QString *line, QString *error)
{
    line->clear();
#ifdef Q_OS_WIN
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode)) {
        *error = QStringLiteral("standard input is not a console");
        return false;
    }
    SetConsoleMode(in, (mode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    printPrompt(prompt);
    // Room for maxBytes characters, CR LF and a closing null: a limit of 1024 gives 1027 elements,
    // of which 1026 may be read. A longer line fills the buffer without its line feed, and that is
    // how it is recognised below.
    std::vector<wchar_t> buffer(size_t(maxBytes) + 3, L'\0');
    DWORD count = 0;
    const BOOL ok = ReadConsoleW(in, buffer.data(), DWORD(buffer.size() - 1), &count, nullptr);
    SetConsoleMode(in, mode);
    printPrompt(QStringLiteral("\n"));
    if (!ok) {
        *error = QStringLiteral("cannot read the console");
        return false;
    }
    QString text = QString::fromWCharArray(buffer.data(), int(count));
    // A plain memset on a buffer that is not read again may be optimised away; this call is not.
    SecureZeroMemory(buffer.data(), buffer.size() * sizeof(wchar_t));
    const bool ended = text.endsWith(QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    // One UTF-16 unit can take three bytes in UTF-8, so a line that fits the buffer can still be
    // over the limit.
    if (!ended || text.toUtf8().size() > maxBytes) {
        text.fill(QLatin1Char('\0'));
        *error = QStringLiteral("the password is longer than %1 bytes").arg(maxBytes);
        return false;
    }
    *line = text;
    return true;
#else
    struct termios hidden;
    if (::tcgetattr(STDIN_FILENO, &g_Saved) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    hidden = g_Saved;
    // ICANON stays on, so the terminal itself still handles the erase key and hands over finished
    // lines.
    hidden.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK);
    hidden.c_lflag |= ICANON;
    // The handlers go in before the echo goes off; the other way round, a signal between the two
    // steps would leave the shell without echo.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = restoreAndRaise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        ::sigaction(kSignals[i], &action, &g_OldActions[i]);
    // Whatever was typed ahead was shown already: it is dropped with the change.
    const bool changed = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) == 0;
    // Printed after the switch, because TCSAFLUSH would throw away an answer typed before it.
    printPrompt(prompt);

    QByteArray bytes;
    bool ended = false;
    bool failed = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        if (c == '\n') {
            ended = true;
            break;
        }
        // One byte beyond the limit is kept as proof that the line is too long. The rest is still
        // read up to the line end, so it does not become the answer to the next prompt.
        if (bytes.size() <= maxBytes)
            bytes.append(c);
    }
    if (changed)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_Saved);
    // The old handlers return only once the echo is back, so a signal in between still finds the
    // restoring one.
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        ::sigaction(kSignals[i], &g_OldActions[i], nullptr);
    // The line end the terminal did not show.
    printPrompt(QStringLiteral("\n"));

    if (bytes.endsWith('\r'))
        bytes.chop(1);
    // An empty line closed with Enter counts as success and gives an empty string, so the caller
    // has to refuse it. End of input counts as an error only when nothing was typed before it.
    bool ok = true;
    if (failed) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    } else if (!ended && bytes.isEmpty()) {
        *error = QStringLiteral("no password typed (the input ended)");
        ok = false;
    } else if (bytes.size() > maxBytes) {
        *error = QStringLiteral("the password is longer than %1 bytes").arg(maxBytes);
        ok = false;
    } else {
        *line = QString::fromUtf8(bytes);
    }
    bytes.fill('\0');
    return ok;
#endif
}
