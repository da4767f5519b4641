#ifndef PORTSOURCE_H
#define PORTSOURCE_H

#include <QObject>
#include <QStringList>

// Where the watcher learns which serial ports exist and which come and go.
// The base class only enumerates; subclasses also report changes through portChanged.
class PortSource : public QObject
{
    Q_OBJECT
public:
    explicit PortSource(QObject *parent = nullptr);

    // Port names in enumeration order, as QSerialPort::setPortName accepts them.
    virtual QStringList ports() const;
    // A short description for technicians ("udev monitor", ...).
    virtual QString method() const;

    static QStringList systemPorts();

Q_SIGNALS:
    void portChanged(const QString &name, bool flag);
};

#endif // PORTSOURCE_H
