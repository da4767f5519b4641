/*
 * Keeps one process-wide object that turns port arrivals and removals into comStatus(). Clients
 * register with watch(); while there is at least one, applyWatching() keeps the port source
 * started, and its portChanged() is passed on as comStatus(). On Windows, nativeEventFilter()
 * emits the same signal from the messages of the window given to setHWND(). The constructor binds
 * the object to the application's thread, so the application object has to exist before the first
 * getInstance().
 */
#include "ComChange.h"

#include "PollingPortSource.h"
#include "PortSource.h"
#ifdef COMCHANGE_HAVE_UDEV
#include "UdevPortSource.h"
#endif

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>

#ifdef Q_OS_WIN
#include <dbt.h>

#include <cstddef>
#endif

std::atomic<ComChange *> ComChange::m_comChange {nullptr};

ComChange::ComChange(QObject *parent)
    : QObject(parent)
{
    // The source becomes a child here, so that moveToThread() below takes it along.
    setPortSource(nullptr);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Native messages and the source's notifiers belong to the GUI thread.
        if (thread() != app->thread())
            moveToThread(app->thread());
        app->installNativeEventFilter(this);
    }
}

ComChange *ComChange::getInstance()
{
    // The acquire load pairs with the release store below: a thread that sees the pointer sees a
    // finished object. Under the mutex a relaxed load is enough.
    ComChange *instance = m_comChange.load(std::memory_order_acquire);
    if (!instance) {
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        instance = m_comChange.load(std::memory_order_relaxed);
        if (!instance) {
            instance = new ComChange;
            m_comChange.store(instance, std::memory_order_release);
        }
    }
    return instance;
}

QStringList ComChange::getAvailablePort()
{
    QStringList result;
    const QStringList names = getInstance()->m_source->ports();
    for (const QString &name : names) {
        QSerialPort port;
        port.setPortName(name);
        if (port.open(QIODevice::ReadWrite)) {
            result.append(name);
            port.close();
        }
    }
    return result;
}

void ComChange::setPortSource(PortSource *source)
{
    if (!source)
        source = createDefaultSource();
    // Setting the current source again must not reach the teardown below, which would delete it.
    if (source == m_source)
        return;
    if (m_source) {
        // Later, as the old source may be emitting right now.
        m_source->disconnect(this);
        m_source->stop();
        m_source->deleteLater();
    }
    m_source = source;
    m_source->setParent(this);
    connect(m_source, &PortSource::portChanged, this, &ComChange::comStatus);
    applyWatching();
}

PortSource *ComChange::portSource() const
{
    return m_source;
}

void ComChange::watch(const QObject *client)
{
    // A client counts once however often it asks, so one unwatch() ends it.
    if (!client || m_clients.contains(client))
        return;
    // When destroyed() arrives the client is mostly torn down, so its pointer serves only as a
    // key. Dropping the entry also keeps a later object at the same address from counting as
    // registered.
    m_clients.insert(client, connect(client, &QObject::destroyed, this, [this, client] { unwatch(client); }));
    applyWatching();
}

void ComChange::unwatch(const QObject *client)
{
    const auto it = m_clients.find(client);
    if (it == m_clients.end())
        return;
    disconnect(it.value());
    m_clients.erase(it);
    applyWatching();
}

bool ComChange::isWatching() const
{
    return !m_clients.isEmpty();
}

void ComChange::applyWatching()
{
    // start() is repeated for each further client, and stop() also reaches a source that never
    // started, as in the constructor.
    if (isWatching())
        m_source->start();
    else
        m_source->stop();
}

PortSource *ComChange::createDefaultSource()
{
#if defined(Q_OS_WIN)
    // The device-change messages report the changes; the source only enumerates.
    return new PortSource;
#else
    // "polling" wins outright; "udev" skips the daemon test but still falls back to polling when
    // the monitor does not work; other values leave the choice to that test.
    const QByteArray chosen = qgetenv("STATION_PORT_WATCH");
    if (chosen == "polling")
        return new PollingPortSource;
#ifdef COMCHANGE_HAVE_UDEV
    if (chosen == "udev" || UdevPortSource::daemonRunning()) {
        auto *udev = new UdevPortSource;
        if (udev->isMonitoring())
            return udev;
        delete udev;
    }
#endif
    return new PollingPortSource;
#endif
}

#ifdef Q_OS_WIN
void ComChange::setHWND(HWND hwnd)
{
    m_hwnd = hwnd;
}

bool ComChange::readPortMessage(const MSG *msg, QString *name, bool *flag)
{
    if (!msg || msg->message != WM_DEVICECHANGE)
        return false;
    if (msg->wParam != DBT_DEVICEARRIVAL && msg->wParam != DBT_DEVICEREMOVECOMPLETE)
        return false;
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(msg->lParam);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_PORT)
        return false;
    // The name ends at its terminator or at the record's declared size, whichever comes first.
    const auto *port = reinterpret_cast<const DEV_BROADCAST_PORT_W *>(header);
    const std::size_t offset = offsetof(DEV_BROADCAST_PORT_W, dbcp_name);
    if (header->dbch_size <= offset)
        return false;
    // The return above keeps this subtraction from wrapping. With the name at offset 12 and 2-byte
    // characters, a size of 22 gives (22 - 12) / 2 = 5, room for "COM3" and its terminator.
    const std::size_t capacity = (header->dbch_size - offset) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < capacity && port->dbcp_name[length] != L'\0')
        ++length;
    *name = QString::fromWCharArray(port->dbcp_name, int(length));
    *flag = msg->wParam == DBT_DEVICEARRIVAL;
    return true;
}
#endif

bool ComChange::nativeEventFilter(const QByteArray &eventType, void *message, long *result)
{
    Q_UNUSED(eventType)
    Q_UNUSED(result)
#ifdef Q_OS_WIN
    const MSG *msg = static_cast<const MSG *>(message);
    QString name;
    bool flag = false;
    if (isWatching() && m_hwnd && msg && msg->hwnd == m_hwnd && readPortMessage(msg, &name, &flag))
        Q_EMIT comStatus(name, flag);
#else
    Q_UNUSED(message)
#endif
    return false;
}
