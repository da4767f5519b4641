#ifndef LINK_CONNECTION_H
#define LINK_CONNECTION_H

#include "FrameAssembler.h"
#include "LinkTimings.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QString>

class QTcpSocket;
class QTimer;

namespace serverlink {

class ReplyReader;

// One TCP connection to the station server and its upkeep: an attempt bounded in time, a new one
// after the reconnect interval while there is no connection, a heartbeat while connected, and a
// connection given up when it brings no reply of any kind for the silence limit. Replies are
// assembled into frames, checked against the signing key and handed to the reply reader.
// Knows no frame but the heartbeat. Nothing here waits: frames are queued on the socket and their
// departure is reported by frameSent().
class Connection : public QObject
{
    Q_OBJECT

public:
    // Closed: not opened yet. Connecting: an attempt is under way. Connected: frames flow.
    // BackingOff: the connection was lost or an attempt failed; the next attempt follows.
    enum class Phase { Closed, Connecting, Connected, BackingOff };
    Q_ENUM(Phase)

    // The frames whose departure is reported.
    enum class Frame { Other, Registration, Binding };
    Q_ENUM(Frame)

    explicit Connection(const LinkTimings &timings = LinkTimings(), QObject *parent = nullptr);
    ~Connection() override;

    void setReplyReader(ReplyReader *reader) { m_replyReader = reader; }

    void setServer(const QString &host, quint16 port);
    QString serverHost() const { return m_serverHost; }
    quint16 serverPort() const { return m_serverPort; }

    void setTimings(const LinkTimings &timings);
    LinkTimings timings() const { return m_timings; }
    void setHeartbeatInterval(int ms);
    void setReconnectInterval(int ms);
    void setSilenceLimit(int ms);
    void setFailureReminderInterval(int ms) { m_timings.failureReminderMs = ms; }

    Phase phase() const { return m_phase; }
    bool isConnected() const;
    // Attempts that failed since the connection was opened or last made.
    int failedAttempts() const { return m_failedAttempts; }
    // Heartbeat ticks without an answer since the last one answered.
    int lossCount() const { return m_lossCount; }
    // The latest ping was answered (or none is owed).
    bool heartbeatAnswered() const { return m_heartbeatAnswered; }
    void setHeartbeatAnswered(bool answered) { m_heartbeatAnswered = answered; }

    // Every reply must be a whole frame signed with the key (the default); off for a server that
    // does not sign its replies, whose replies are then read as they come.
    void setReplySignatureChecked(bool checked) { m_checkReplies = checked; }
    bool replySignatureChecked() const { return m_checkReplies; }
    int rejectedReplies() const { return m_rejectedReplies; }
    bool replySignatureBad() const { return m_replySignatureBad; }

    // Connects to the server, ending any connection there is; the one way in.
    void open(const QString &host, quint16 port);
    // Ends the connection there is and forgets what it owed; reported by closed().
    void close();
    // Gives up the connection or attempt on purpose (the reason is logged); the next attempt
    // follows after the reconnect interval, as after any lost connection.
    void drop(const QString &reason);
    // Queues one frame; false when there is no connection. The one way out.
    bool send(const QByteArray &frame, Frame kind = Frame::Other);
    // A heartbeat answer came.
    void takeHeartbeatAnswer();
    // False for an empty signing key, which is told in the log once: no frame is sent without it.
    bool hasKey(const QByteArray &key);

signals:
    void phaseChanged(serverlink::Connection::Phase phase);
    // The connection is made and set up; a frame written now is the first one on it.
    void established();
    // An attempt failed (the phase is about to become BackingOff).
    void attemptFailed();
    // The connection ended (or was closed while there was none).
    void closed();
    // A heartbeat answer came after at least one tick had gone unanswered.
    void unstable();
    void heartbeatAnswerReceived();
    // The oldest reported frame not yet reported has left.
    void frameSent(serverlink::Connection::Frame kind);
    // A reply failed the signature check: it is not acted on, and the connection is dropped right
    // after this signal.
    void replyRejected(const QString &reason);
    void replySignatureStateChanged(bool bad);
    // The reply reader found a read's replies untrustworthy: the connection is dropped right after
    // this signal.
    void protocolFault(const QString &reason);

private:
    struct WriteMark
    {
        qint64 end;
        Frame kind;
    };

    void setPhase(Phase next, const QString &why, bool quiet = false);
    void startAttempt(const QString &host, quint16 port);
    void backOff();
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    void onReconnectTimer();
    void onSilence();
    void onPartialTimeout();
    void onBytesWritten(qint64 bytes);
    void onHeartbeatTick();
    void failAttempt(const QString &reason);
    void handleReplies(const QList<QByteArray> &replies);
    void actOnReplies(const QList<QByteArray> &replies);
    void rejectReply(const QByteArray &reply, const QString &why);
    void setReplySignatureBad(bool bad);
    void sendPing();
    void forgetWrites();

    ReplyReader *m_replyReader = nullptr;
    Phase m_phase = Phase::Closed;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_heartbeatTimer = nullptr;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_partialTimer = nullptr;
    QTimer *m_silenceTimer = nullptr;
    QString m_serverHost;
    quint16 m_serverPort = 0;
    LinkTimings m_timings;
    int m_lossCount = 0;
    bool m_heartbeatAnswered = true;
    bool m_checkReplies = true;
    bool m_replySignatureBad = false;
    bool m_replyFaultLogged = false;
    bool m_keyMissingLogged = false;
    int m_rejectedReplies = 0;
    int m_failedAttempts = 0;
    QElapsedTimer m_sinceFailureLogged;
    qint64 m_bytesQueued = 0;
    qint64 m_bytesWritten = 0;
    QQueue<WriteMark> m_writeMarks;
    FrameAssembler m_assembler;
    QElapsedTimer m_clock;
};

} // namespace serverlink

#endif // LINK_CONNECTION_H
