#ifndef TCPSOCKETHELPER_H
#define TCPSOCKETHELPER_H

#include "FrameAssembler.h"
#include "LinkTimings.h"
#include "PacketBinding.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QString>

class QTcpSocket;
class QTimer;

// The one TCP connection to the station server: registration, a heartbeat every 2000 ms while
// the server answers, bindings, and a new attempt every 2000 ms while there is no connection.
// A connection that brings no reply of any kind for 20 s is given up and made anew.
// Lives on the thread that creates it; nothing here waits: frames are queued on the socket and
// their departure is reported by signals.
class TCPSocketHelper : public QObject
{
    Q_OBJECT

public:
    // Station: registers on every new connection and reports binding outcomes.
    // Tool: built-in server, registers only when asked, only logs binding replies.
    enum class Role { Station, Tool };

    // Closed: not opened yet. Connecting: an attempt is under way. Connected: frames flow.
    // BackingOff: the connection was lost or an attempt failed; the next attempt follows.
    enum class Phase { Closed, Connecting, Connected, BackingOff };
    Q_ENUM(Phase)

    // The binding tool's built-in server.
    static QString toolServerHost();
    static constexpr quint16 ToolServerPort = 40008;

    explicit TCPSocketHelper(QObject *parent = nullptr);
    explicit TCPSocketHelper(Role role, QObject *parent = nullptr);
    TCPSocketHelper(Role role, const LinkTimings &timings, QObject *parent = nullptr);
    ~TCPSocketHelper() override;

    Role role() const { return m_Role; }

    // Server used by openTCPSocket() and the reconnect step; set it before opening.
    void setServer(const QString &host, quint16 port);
    QString serverHost() const { return m_ServerHost; }
    quint16 serverPort() const { return m_ServerPort; }

    // The code the registration carries; "KV0001" until set. The station sets its configured one
    // before opening; the tool keeps the default.
    static QByteArray defaultStationCode();
    void setStationCode(const QByteArray &code);
    QByteArray stationCode() const { return m_StationCode; }

    // The intervals and limits, shorter only in tests.
    void setTimings(const LinkTimings &timings);
    LinkTimings timings() const { return m_Timings; }
    void setHeartBeatInterval(int ms);
    void setReconnectInterval(int ms);
    void setSilenceLimit(int ms);
    void setFailureReminderInterval(int ms) { m_Timings.failureReminderMs = ms; }

    Phase phase() const { return m_Phase; }
    // Attempts that failed since the link was opened or last connected.
    int failedAttempts() const { return m_FailedAttempts; }
    // Binding frames written on this connection whose reply has not come yet.
    int bindingsAwaitingReply() const { return m_BindingsInFlight; }

    // The link is closed between a lost connection and the next attempt.
    bool getCloseFlag() const { return m_Phase == Phase::BackingOff; }
    bool getHeartBeatFlag() const { return m_heartbeatFlag; }
    void setHeartBeatFlag(bool _Flag) { m_heartbeatFlag = _Flag; }
    int lossCount() const { return m_LossCount; }
    bool isConnected() const;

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
    void dropConnection(const QString &reason);

    // Dispatches one reply of the server.
    void classifyByOPCode(const QByteArray &data);

    // Every reply must be a whole frame signed with the key (the default); off for a server that
    // does not sign its replies, whose replies are then read as they come.
    void setReplySignatureChecked(bool checked) { m_CheckReplies = checked; }
    bool replySignatureChecked() const { return m_CheckReplies; }
    // Replies refused by that check since the object was made.
    int rejectedReplies() const { return m_RejectedReplies; }
    // The latest checked reply was refused: true until a correctly signed one arrives.
    bool replySignatureBad() const { return m_ReplySignatureBad; }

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
    void phaseChanged(TCPSocketHelper::Phase phase);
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

private slots:
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void checkHeartBeat();

private:
    enum class Sent { Registration, Binding };
    struct WriteMark
    {
        qint64 end;
        Sent what;
    };

    void setPhase(Phase next, const QString &why, bool quiet = false);
    void startAttempt(const QString &host, quint16 port);
    void backOff();
    void onReconnectTimer();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    void onSilence();
    void onBytesWritten(qint64 bytes);
    void attemptFailed(const QString &reason);
    void onPartialTimeout();
    void handleReplies(const QList<QByteArray> &replies);
    void actOnReplies(const QList<QByteArray> &replies);
    void rejectReply(const QByteArray &reply, const QString &why);
    void setReplySignatureBad(bool bad);
    void sendBinding(const PacketBinding &packet);
    bool writeData(const QByteArray &Data);
    bool writeData(const QByteArray &Data, Sent what);
    bool hasKey(const QByteArray &key);
    void sendPing();
    void resetConnectionState();

    Role m_Role;
    Phase m_Phase = Phase::Closed;
    QTcpSocket *m_TCPSocket = nullptr;
    QTimer *m_tcpServerTimer = nullptr;
    QTimer *m_HeartBeatTimer = nullptr;
    QTimer *m_ConnectTimer = nullptr;
    QTimer *m_PartialTimer = nullptr;
    QTimer *m_SilenceTimer = nullptr;
    QString m_ServerHost;
    quint16 m_ServerPort = 0;
    int m_LossCount = 0;
    bool m_heartbeatFlag = true;
    bool m_RegisterPending = false;
    bool m_KeyMissingLogged = false;
    bool m_CheckReplies = true;
    bool m_ReplySignatureBad = false;
    bool m_ReplyFaultLogged = false;
    int m_RejectedReplies = 0;
    LinkTimings m_Timings;
    QByteArray m_StationCode;
    int m_FailedAttempts = 0;
    QElapsedTimer m_SinceFailureLogged;
    // Binding frames of this connection without their reply; of those, the ones whose bytes have
    // left; and of those, the ones that had left when the latest read was taken: only these can
    // have been answered by what that read brought.
    int m_BindingsInFlight = 0;
    int m_BindingsWritten = 0;
    int m_BindingsCreditable = 0;
    qint64 m_BytesQueued = 0;
    qint64 m_BytesWritten = 0;
    QQueue<WriteMark> m_WriteMarks;
    QByteArray m_ArrBuff;
    FrameAssembler m_Assembler;
    QElapsedTimer m_Clock;
};

#endif // TCPSOCKETHELPER_H
