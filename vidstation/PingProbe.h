#ifndef PINGPROBE_H
#define PINGPROBE_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Asks the system's ping program whether an address answers one echo request.
// Only a complete dotted IPv4 address ever reaches the program, so a stored setting
// can never turn into a ping option or a host name lookup.
class PingProbe : public QObject
{
    Q_OBJECT

public:
    enum class System { Windows, Other };

    explicit PingProbe(QObject *parent = nullptr);
    ~PingProbe() override;

    // Starts one test without waiting; finished() follows, always after start() has returned.
    // Where the system does not let this user ping (no ICMP socket, no capability), a TCP connect
    // to `port` with the same one-second limit stands in; the log says which was used.
    void start(const QString &ip, quint16 port = 0);
    // The system's words when ping was refused its socket; empty when it was allowed.
    static QString refusal(const QByteArray &errorOutput);

    // The program's arguments for one request with a one-second reply timeout.
    static QStringList arguments(const QString &ip);
    // Windows' ping also ends with success on "Destination host unreachable", so there only its
    // "TTL" text counts; elsewhere a successful exit or "ttl=" in any case.
    static bool answered(bool exitedOk, const QByteArray &output, System system = thisSystem());
    static System thisSystem();

signals:
    void finished(bool answered);

protected:
    // Starts the program without waiting; conclude() follows when it has ended or failed to start.
    virtual void launch(const QStringList &arguments);
    void conclude(bool exitedOk, const QByteArray &output);
    // The TCP connect instead of ping; conclude() follows.
    virtual void connectInstead(const QString &ip, quint16 port);
    void concludeConnect(bool connected);

private:
    QProcess *m_Process = nullptr;
    QString m_Address;
    quint16 m_Port = 0;
};

#endif // PINGPROBE_H
