#ifndef PINGPROBE_H
#define PINGPROBE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// Asks the system's ping program whether an address answers one echo request.
// Only a complete dotted IPv4 address ever reaches the program, so a stored setting
// can never turn into a ping option or a host name lookup.
class PingProbe
{
public:
    virtual ~PingProbe();

    bool answers(const QString &ip);

    // Four decimal parts of 0 to 255, nothing else.
    static bool isIPv4Address(const QString &text);
    // The program's arguments for one request with a one-second reply timeout.
    static QStringList arguments(const QString &ip);
    // Linux prints "ttl=", Windows "TTL="; a successful exit also counts.
    static bool answered(bool exitedOk, const QByteArray &output);

protected:
    // Runs the program; returns false when it could not be started.
    virtual bool run(const QStringList &arguments, QByteArray *output, bool *exitedOk);
};

#endif // PINGPROBE_H
