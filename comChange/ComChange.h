#ifndef COMCHANGE_H
#define COMCHANGE_H

#include <QAbstractNativeEventFilter>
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
class ComChange : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    static ComChange *getInstance();
    // Names of the serial ports that can be opened for reading and writing now.
    static QStringList getAvailablePort();

    // Takes ownership; null restores the platform's default source.
    void setPortSource(PortSource *source);
    PortSource *portSource() const;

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

    // Atomic, so that the unlocked first test of getInstance() is no data race.
    static std::atomic<ComChange *> m_comChange;
    PortSource *m_source = nullptr;
#ifdef Q_OS_WIN
    HWND m_hwnd = nullptr;
#endif
};

#endif // COMCHANGE_H
