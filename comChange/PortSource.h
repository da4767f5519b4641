#ifndef PORTSOURCE_H
#define PORTSOURCE_H

#include <QObject>
#include <QStringList>

// Where the watcher learns which serial ports exist and which come and go.
// The base class only enumerates; subclasses also report changes through portChanged, but only
// between start() and stop(): watching costs work on some platforms, so a new source is stopped
// and the watcher runs it only while someone needs the reports. ports() answers in either state.
class PortSource : public QObject
{
    Q_OBJECT
public:
    explicit PortSource(QObject *parent = nullptr);

    // Port names in enumeration order, as QSerialPort::setPortName accepts them.
    virtual QStringList ports() const;
    // A short description for technicians ("udev monitor", ...).
    virtual QString method() const;

    void start();
    void stop();
    bool isRunning() const;

    static QStringList systemPorts();

Q_SIGNALS:
    void portChanged(const QString &name, bool flag);

protected:
    // Called on a change of state only.
    virtual void startWatching();
    virtual void stopWatching();

private:
    bool m_running = false;
};

#endif // PORTSOURCE_H
