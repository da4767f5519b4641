#include "UdevPortSource.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <libudev.h>

#include <fcntl.h>

namespace {
QByteArray text(const char *s)
{
    return s ? QByteArray(s) : QByteArray();
}
} // namespace

UdevPortSource::UdevPortSource(QObject *parent)
    : PortSource(parent)
{
    m_udev = udev_new();
    // Tried once, so that the watcher can choose another source; opened again on start().
    m_available = openMonitor();
    closeMonitor();
}

UdevPortSource::~UdevPortSource()
{
    closeMonitor();
    if (m_udev)
        udev_unref(m_udev);
}

bool UdevPortSource::openMonitor()
{
    if (!m_udev)
        return false;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor)
        return false;
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        closeMonitor();
        return false;
    }
    const int fd = udev_monitor_get_fd(m_monitor);
    // The notifier drains the socket in a loop, so reads must never block.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevPortSource::receive);
    return true;
}

void UdevPortSource::closeMonitor()
{
    // Later: a receiver of an event may stop the source while the notifier is reporting.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
}

void UdevPortSource::startWatching()
{
    if (m_available)
        openMonitor();
}

void UdevPortSource::stopWatching()
{
    closeMonitor();
}

bool UdevPortSource::isMonitoring() const
{
    return m_available;
}

bool UdevPortSource::isListening() const
{
    return m_monitor != nullptr;
}

QString UdevPortSource::method() const
{
    return isMonitoring() ? QStringLiteral("udev monitor") : QStringLiteral("udev monitor (not available)");
}

bool UdevPortSource::daemonRunning()
{
    return QFileInfo::exists(QStringLiteral("/run/udev/control"));
}

void UdevPortSource::handleEvent(const QByteArray &action, const QByteArray &subsystem,
    const QByteArray &devnode, const QByteArray &devpath, const QByteArray &sysname)
{
    if (subsystem != "tty" || devnode.isEmpty() || sysname.isEmpty())
        return;
    // Consoles, ptmx and other virtual terminals are no serial ports.
    if (devpath.startsWith("/devices/virtual/"))
        return;
    if (action == "add")
        Q_EMIT portChanged(QString::fromLocal8Bit(sysname), true);
    else if (action == "remove")
        Q_EMIT portChanged(QString::fromLocal8Bit(sysname), false);
}

void UdevPortSource::receive()
{
    // Bounded so that a flood of events cannot hold the event loop; the rest waits for
    // the next activation. A receiver may stop the source in between.
    for (int i = 0; i < 64 && m_monitor; ++i) {
        udev_device *dev = udev_monitor_receive_device(m_monitor);
        if (!dev)
            return;
        const QByteArray action = text(udev_device_get_action(dev));
        const QByteArray subsystem = text(udev_device_get_subsystem(dev));
        const QByteArray devnode = text(udev_device_get_devnode(dev));
        const QByteArray devpath = text(udev_device_get_devpath(dev));
        const QByteArray sysname = text(udev_device_get_sysname(dev));
        udev_device_unref(dev);
        handleEvent(action, subsystem, devnode, devpath, sysname);
    }
}
