#ifndef SIMSERVER_H
#define SIMSERVER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QStringList>

class QTcpServer;
class QTcpSocket;
class QTimer;

// A stand-in for the station server: takes frames from any number of stations, checks them
// and answers heartbeats and bindings. Every event is also given as one text line, the same
// lines the program `stationsim server` prints.
class SimServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxBodyLength = 64 * 1024;

    explicit SimServer(QObject *parent = nullptr);
    ~SimServer() override;

    void setSignKey(const QByteArray &key) { m_SignKey = key; }
    void setRefuseBindings(bool refuse) { m_RefuseBindings = refuse; }
    void setIgnoreHeartbeats(bool ignore) { m_IgnoreHeartbeats = ignore; }
    void setIgnoreBindings(bool ignore) { m_IgnoreBindings = ignore; }
    // Every reply goes out this many ms after its frame came, in order; 0 at once.
    void setReplyDelay(int ms) { m_ReplyDelay = ms > 0 ? ms : 0; }
    // Closes each connection after its n-th frame; 0 never.
    void setDropAfter(int frames) { m_DropAfter = frames; }
    // Refuses the bindings whose card number is a multiple of n; 0 none (unless all are refused).
    void setRefuseEvery(int n) { m_RefuseEvery = n; }
    // Answers every n-th binding (counted over all connections) twice, both replies in one write.
    void setAnswerTwiceEvery(int n) { m_AnswerTwiceEvery = n; }
    // Holds back the reply to every n-th binding until its connection has closed, and sends it on the
    // next connection right after that one's registration.
    void setHoldReplyEvery(int n) { m_HoldReplyEvery = n; }
    // Sends a binding reply that answers nothing right after the registration of the first and every
    // n-th connection after it.
    void setStrayReplyEvery(int n) { m_StrayReplyEvery = n; }
    // Spoils the signature of every n-th reply (counted over all connections); 0 none.
    void setBadReplySignatureEvery(int n) { m_BadSignatureEvery = n; }
    // Replies carry 32 zeros where the signature belongs, as a server that does not sign.
    void setUnsignedReplies(bool on) { m_UnsignedReplies = on; }
    // After each registration, heartbeat replies without end, as fast as the connection takes them.
    void setHeartbeatFlood(bool on) { m_HeartbeatFlood = on; }
    // Replies sent so far, and of those the ones whose signature was spoilt or left out.
    int repliesSent() const { return m_Replies; }
    QList<QByteArray> signaturesSent() const { return m_Signatures; }

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    QString errorString() const;
    int connectionCount() const { return m_Clients.size(); }

    // Raw bytes to every connected station, for replies the simulator would not make itself.
    void sendToAll(const QByteArray &bytes);
    void disconnectAll();

    // A frame as the server writes it, signed with `key`.
    static QByteArray buildFrame(quint8 opCode, const QByteArray &body, const QByteArray &key);
    static QString opName(quint8 opCode);

    // `stationsim server`, its command line read (tools/stationsim/main.cpp).
    struct Options
    {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 40008;
        QByteArray signKey;
        bool refuseBindings = false;
        bool ignoreHeartbeats = false;
        bool ignoreBindings = false;
        int replyDelay = 0;
        int dropAfter = 0;
        int refuseEvery = 0;      // refuse the bindings whose card number is a multiple of N
        int answerTwiceEvery = 0; // answer every N-th binding twice
        int holdReplyEvery = 0;   // hold every N-th reply until the next connection's registration
        int strayReplyEvery = 0;  // a reply that answers nothing after the first and every N-th registration
        int badReplySignatureEvery = 0; // spoil the signature of every N-th reply
        bool unsignedReplies = false;
        bool heartbeatFlood = false;
    };
    // Runs the sub-command; returns the exit status.
    static int run(const Options &options);

signals:
    void clientConnected(const QString &peer);
    void clientDisconnected(const QString &peer);
    void frameReceived(quint8 opCode, const QByteArray &body, bool signatureGood);
    void badFrame(const QString &reason);
    void eventLine(const QString &line);

private:
    struct Client
    {
        QString peer;
        QByteArray buffer;
        int frames = 0;
        // Replies held back by the reply delay: when each is due (m_Clock), and its bytes.
        QQueue<QPair<qint64, QByteArray>> delayed;
        QTimer *replyTimer = nullptr;
        int index = 0;
        // Replies held back until the connection has closed.
        QByteArray held;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void onDisconnected(QTcpSocket *socket);
    // Returns false when the connection was closed.
    bool processBuffer(QTcpSocket *socket, Client &client);
    void handleFrame(QTcpSocket *socket, quint8 opCode, const QByteArray &body, bool signatureGood);
    void reportBad(const QString &reason);
    void reply(QTcpSocket *socket, const QByteArray &frame);
    void sendDueReplies(QTcpSocket *socket);
    // A reply frame as this server writes it: signed, spoilt or unsigned as set.
    QByteArray replyFrame(quint8 opCode, const QByteArray &body);
    void flood(QTcpSocket *socket);

    QTcpServer *m_Server = nullptr;
    QHash<QTcpSocket *, Client> m_Clients;
    QByteArray m_SignKey;
    bool m_RefuseBindings = false;
    bool m_IgnoreHeartbeats = false;
    bool m_IgnoreBindings = false;
    int m_ReplyDelay = 0;
    QElapsedTimer m_Clock;
    int m_DropAfter = 0;
    int m_RefuseEvery = 0;
    int m_AnswerTwiceEvery = 0;
    int m_HoldReplyEvery = 0;
    int m_StrayReplyEvery = 0;
    int m_BadSignatureEvery = 0;
    bool m_UnsignedReplies = false;
    bool m_HeartbeatFlood = false;
    int m_Replies = 0;
    // The distinct signatures put on the wire (a handful: the bodies repeat), for tests that search
    // logs for them.
    QList<QByteArray> m_Signatures;
    int m_Connections = 0;
    int m_Bindings = 0;
    // Replies held back from closed connections, for the next registration.
    QByteArray m_Held;
};

#endif
