/*
 * Swaps in a Qt message handler that appends the text of each message to one list shared by the
 * whole process. A mutex guards that list and the handler's settings, since messages can come from
 * several threads. Captured lines outlast uninstall() and a repeated install(); clear() drops
 * them.
 */
#include "LogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
struct Capture
{
    QMutex mutex;
    QStringList lines;
    QtMessageHandler previous = nullptr;
    bool installed = false;
    bool passOn = false;
};

Capture &capture()
{
    static Capture c;
    return c;
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Capture &c = capture();
    QtMessageHandler next = nullptr;
    {
        QMutexLocker lock(&c.mutex);
        c.lines << text;
        if (c.passOn)
            next = c.previous;
    }
    // Called after the lock is released, so a slow handler does not hold up other threads.
    if (next)
        next(type, context, text);
}
} // namespace

void LogCapture::install(bool passOn)
{
    Capture &c = capture();
    QMutexLocker lock(&c.mutex);
    c.passOn = passOn;
    // A repeated call only changes passOn. Installing again would store handle() as its own
    // predecessor, and passing on would then call itself without end.
    if (c.installed)
        return;
    c.installed = true;
    c.previous = qInstallMessageHandler(handle);
}

void LogCapture::uninstall()
{
    Capture &c = capture();
    QMutexLocker lock(&c.mutex);
    if (!c.installed)
        return;
    c.installed = false;
    qInstallMessageHandler(c.previous);
    c.previous = nullptr;
}

void LogCapture::clear()
{
    Capture &c = capture();
    QMutexLocker lock(&c.mutex);
    c.lines.clear();
}

QStringList LogCapture::lines()
{
    Capture &c = capture();
    QMutexLocker lock(&c.mutex);
    return c.lines;
}

bool LogCapture::contains(const QString &part)
{
    return count(part) > 0;
}

int LogCapture::count(const QString &part)
{
    Capture &c = capture();
    QMutexLocker lock(&c.mutex);
    int n = 0;
    for (const QString &line : qAsConst(c.lines)) {
        if (line.contains(part))
            ++n;
    }
    return n;
}
