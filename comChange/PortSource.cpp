#include "PortSource.h"

#include <QSerialPortInfo>

PortSource::PortSource(QObject *parent)
    : QObject(parent)
{
}

QStringList PortSource::ports() const
{
    return systemPorts();
}

QString PortSource::method() const
{
    return QStringLiteral("enumeration only");
}

QStringList PortSource::systemPorts()
{
    QStringList names;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        names.append(info.portName());
    return names;
}
