#ifndef COMCHANGE_H
#define COMCHANGE_H

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QStringList>

#include <atomic>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

class PortSource;

// The process-wide watcher of serial ports that arrive or are removed.
// On Windows it reads the device-change messages of one window; elsewhere a
// PortSource (udev monitor or periodic comparison) reports the changes.
// Watching runs only while at least one object has asked for it with watch(); until then, and
// after the last unwatch(), no change is reported and the source does no work.
class ComChange : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    static ComChange *getInstance();
    // Names of the serial ports that can be opened for reading and writing now.
    static QStringList getAvailablePort();

    // Takes ownership; null restores the platform's default source. The environment variable
    // STATION_PORT_WATCH ("udev" or "polling") chooses the default where both exist.
    void setPortSource(PortSource *source);
    PortSource *portSource() const;

    // `client` needs the reports from now until unwatch(client) or its destruction. GUI thread only.
    void watch(const QObject *client);
    void unwatch(const QObject *client);
    bool isWatching() const;

#ifdef Q_OS_WIN
    void setHWND(HWND hwnd);
    // True for a port arrival or removal among the device-change messages; fills name and flag.
    static bool readPortMessage(const MSG *msg, QString *name, bool *flag);
#endif

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

Q_SIGNALS:
    void comStatus(QString name, bool flag);

private:
    explicit ComChange(QObject *parent = nullptr);

    static PortSource *createDefaultSource();
    void applyWatching();

    // Atomic, so that the unlocked first test of getInstance() is no data race.
    static std::atomic<ComChange *> m_comChange;
    PortSource *m_source = nullptr;
    // The clients, each with its connection to its own destruction.
    QHash<const QObject *, QMetaObject::Connection> m_clients;
#ifdef Q_OS_WIN
    HWND m_hwnd = nullptr;
#endif
};

#endif // COMCHANGE_H
