/*
 * Runs the virtual startWatching() and stopWatching() hooks, empty here, only when the running
 * flag really flips, and lists ports straight from QSerialPortInfo whatever that flag says.
 */
#include "PortSource.h"

#include <QSerialPortInfo>

PortSource::PortSource(QObject *parent)
    : QObject(parent)
{ }

QStringList PortSource::ports() const
{
    return systemPorts();
}

QString PortSource::method() const
{
    return QStringLiteral("enumeration only");
}

void PortSource::start()
{
    if (m_running)
        return;
    // Set before the hook runs, so isRunning() already answers true inside startWatching().
    m_running = true;
    startWatching();
}

void PortSource::stop()
{
    if (!m_running)
        return;
    m_running = false;
    stopWatching();
}

bool PortSource::isRunning() const
{
    return m_running;
}

void PortSource::startWatching() { }

void PortSource::stopWatching() { }

QStringList PortSource::systemPorts()
{
    QStringList names;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        names.append(info.portName());
    return names;
}
