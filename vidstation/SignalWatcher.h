#ifndef SIGNALWATCHER_H
#define SIGNALWATCHER_H

#include <QObject>

class QSocketNotifier;

// Ends the station in order when the system stops it (SIGTERM: systemd, a shut-down; SIGINT:
// Ctrl+C): the event loop quits as after the close question, without asking it, so the close record
// is written, the reader thread stops and the server connection closes. A second signal while
// closing ends the process at once. One instance, created right after the application object.
class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    bool isWatching() const { return m_watching; }

private:
    void onSignal();
    static void quitApplication(int signalNumber);

    QSocketNotifier *m_notifier = nullptr;
    bool m_watching = false;
};

#endif // SIGNALWATCHER_H
