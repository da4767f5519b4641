#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QString>
#include <QStringList>

// Collects the messages of every thread, for checks on what was (and was not) logged.
class LogCapture
{
public:
    // Replaces the message handler; with passOn, every message also reaches the one it replaced.
    static void install(bool passOn = false);
    // Puts the replaced handler back.
    static void uninstall();

    static void clear();
    static QStringList lines();
    // Whether some line holds `part`, and how many lines hold it.
    static bool contains(const QString &part);
    static int count(const QString &part);

private:
    LogCapture() = delete;
};

#endif // LOGCAPTURE_H
