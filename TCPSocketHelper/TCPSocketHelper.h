#ifndef TCPSOCKETHELPER_H
#define TCPSOCKETHELPER_H

#include "Connection.h"
#include "LinkTimings.h"
#include "PacketBinding.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace serverlink {
class BindingChannel;
class ToolRole;
} // namespace serverlink

// The station's link to its server: a connection kept up (serverlink::Connection), the registration
// that opens every connection of the station, and the bindings with their replies
// (serverlink::BindingChannel; the binding tool's serverlink::ToolRole instead). The names here are the
// entry points both programs call; they delegate.
class TCPSocketHelper : public QObject
{
    Q_OBJECT

public:
    // Station: registers on every new connection and reports binding outcomes.
    // Tool: built-in server, registers only when asked, only logs binding replies.
    enum class Role { Station, Tool };

    using Phase = serverlink::Connection::Phase;

    // The binding tool's built-in server.
    static QString toolServerHost();
    static constexpr quint16 ToolServerPort = 40008;

    explicit TCPSocketHelper(QObject *parent = nullptr);
    explicit TCPSocketHelper(Role role, QObject *parent = nullptr);
    TCPSocketHelper(Role role, const LinkTimings &timings, QObject *parent = nullptr);
    ~TCPSocketHelper() override;

    Role role() const { return m_role; }
    serverlink::Connection *connection() const { return m_connection; }

    // Server used by openTCPSocket() and the reconnect step; set it before opening.
    void setServer(const QString &host, quint16 port) { m_connection->setServer(host, port); }
    QString serverHost() const { return m_connection->serverHost(); }
    quint16 serverPort() const { return m_connection->serverPort(); }

    // The code the registration carries; "KV0001" until set. The station sets its configured one
    // before opening; the tool keeps the default.
    static QByteArray defaultStationCode();
    void setStationCode(const QByteArray &code);
    QByteArray stationCode() const { return m_stationCode; }

    // The intervals and limits, shorter only in tests.
    void setTimings(const LinkTimings &timings) { m_connection->setTimings(timings); }
    LinkTimings timings() const { return m_connection->timings(); }
    void setHeartBeatInterval(int ms) { m_connection->setHeartbeatInterval(ms); }
    void setReconnectInterval(int ms) { m_connection->setReconnectInterval(ms); }
    void setSilenceLimit(int ms) { m_connection->setSilenceLimit(ms); }
    void setFailureReminderInterval(int ms) { m_connection->setFailureReminderInterval(ms); }

    Phase phase() const { return m_connection->phase(); }
    // Attempts that failed since the link was opened or last connected.
    int failedAttempts() const { return m_connection->failedAttempts(); }
    // Binding frames written on this connection whose reply has not come yet.
    int bindingsAwaitingReply() const;

    // The link is closed between a lost connection and the next attempt.
    bool getCloseFlag() const { return phase() == Phase::BackingOff; }
    bool getHeartBeatFlag() const { return m_connection->heartbeatAnswered(); }
    void setHeartBeatFlag(bool answered) { m_connection->setHeartbeatAnswered(answered); }
    int lossCount() const { return m_connection->lossCount(); }
    bool isConnected() const { return m_connection->isConnected(); }

    void openTCPSocket(QString Host, long Port);
    void openTCPSocket();
    void setHostAndePort(const QString &_Host, const int &_Port);
    void closeTCPSocker();

    // Queues a binding frame on the connection without waiting. False when there is no
    // connection or no signing key; otherwise bindingWritten() follows once its bytes have left,
    // and the reply later as ReturnBindingStatus.
    bool writeBinding(const PacketBinding &packet);
    // Gives up the connection on purpose (the reason is logged); the next attempt follows after
    // the reconnect interval, as after any lost connection.
    void dropConnection(const QString &reason) { m_connection->drop(reason); }

    // Dispatches one reply of the server, without pairing it with a frame.
    void classifyByOPCode(const QByteArray &data);

    // Every reply must be a whole frame signed with the key (the default); off for a server that
    // does not sign its replies, whose replies are then read as they come.
    void setReplySignatureChecked(bool checked) { m_connection->setReplySignatureChecked(checked); }
    bool replySignatureChecked() const { return m_connection->replySignatureChecked(); }
    // Replies refused by that check since the object was made.
    int rejectedReplies() const { return m_connection->rejectedReplies(); }
    // The latest checked reply was refused: true until a correctly signed one arrives.
    bool replySignatureBad() const { return m_connection->replySignatureBad(); }

public slots:
    void Register();
    void Binding(PacketBinding from);
    void Binding(QString epc, QString carPlnum);

signals:
    void TCPSocketIsDisconnected();
    void TCPSocketUnstable();
    void ReturnBindingStatus(bool);
    // A binding frame could not be written (no connection, no signing key).
    void BindingNotWritten();
    void phaseChanged(serverlink::Connection::Phase phase);
    // The registration frame of a new connection has left; frames written from now on follow it.
    void registrationWritten();
    // The oldest binding frame not yet reported has left.
    void bindingWritten();
    // A heartbeat reply came: the server has answered everything it received before that ping.
    void heartbeatAnswered();
    // A binding reply came that no binding frame of this connection can have caused (none in flight,
    // or a second one for the frame in flight): the connection is dropped right after this signal.
    void bindingReplyFault(const QString &reason);
    // A reply failed the signature check: it is not acted on, and the connection is dropped right
    // after this signal.
    void replyRejected(const QString &reason);
    // replySignatureBad() changed.
    void replySignatureStateChanged(bool bad);

private:
    void onEstablished();
    void onAttemptFailed();
    void sendBinding(const PacketBinding &packet);

    Role m_role;
    serverlink::Connection *m_connection;
    serverlink::BindingChannel *m_channel = nullptr;
    serverlink::ToolRole *m_tool = nullptr;
    QByteArray m_stationCode;
    bool m_registerPending = false;
};

#endif // TCPSOCKETHELPER_H
