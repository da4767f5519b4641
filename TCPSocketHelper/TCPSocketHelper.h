#ifndef TCPSOCKETHELPER_H
#define TCPSOCKETHELPER_H

#include "FrameAssembler.h"
#include "PacketBinding.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

// The one TCP connection to the station server: registration, a heartbeat every 2000 ms while
// the server answers, bindings, and a new attempt every 2000 ms while there is no connection.
// Lives on the thread that creates it; nothing here waits for a connection to be set up.
class TCPSocketHelper : public QObject
{
    Q_OBJECT

public:
    // Station: registers on every new connection and reports binding outcomes.
    // Tool: built-in server 127.0.0.1:40008, registers only when asked, only logs binding replies.
    enum class Role { Station, Tool };

    static constexpr int HeartBeatIntervalMs = 2000;
    static constexpr int ReconnectIntervalMs = 2000;
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int WriteTimeoutMs = 30000;
    static constexpr int WritePieceSize = 65536;

    explicit TCPSocketHelper(QObject *parent = nullptr);
    explicit TCPSocketHelper(Role role, QObject *parent = nullptr);
    ~TCPSocketHelper() override;

    Role role() const { return m_Role; }

    // Server used by openTCPSocket() and the reconnect step; set it before opening.
    void setServer(const QString &host, quint16 port);
    QString serverHost() const { return m_ServerHost; }
    quint16 serverPort() const { return m_ServerPort; }

    // The timer intervals, shorter only in tests.
    void setHeartBeatInterval(int ms);
    void setReconnectInterval(int ms);

    bool getCloseFlag() const { return m_CloseFlag; }
    void setCloseFlag(bool _isClose) { m_CloseFlag = _isClose; }
    bool getHeartBeatFlag() const { return m_heartbeatFlag; }
    void setHeartBeatFlag(bool _Flag) { m_heartbeatFlag = _Flag; }
    int lossCount() const { return m_LossCount; }
    bool isConnected() const;

    void openTCPSocket(QString Host, long Port);
    void openTCPSocket();
    void setHostAndePort(const QString &_Host, const int &_Port);
    void closeTCPSocker();

    // Dispatches one reply of the server.
    void classifyByOPCode(const QByteArray &data);

public slots:
    void Register();
    void Binding(PacketBinding from);
    void Binding(QString epc, QString carPlnum);

signals:
    void TCPSocketIsDisconnected();
    void TCPSocketUnstable();
    void ReturnBindingStatus(bool);
    // A binding frame could not be written (no connection, no signing key, failed write).
    void BindingNotWritten();

private slots:
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void checkHeartBeat();

private:
    void onReconnectTimer();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    void attemptFailed(const QString &reason);
    void onPartialTimeout();
    void handleReplies(const QList<QByteArray> &replies);
    void sendBinding(const PacketBinding &packet);
    bool writeData(const QByteArray &Data);
    bool hasKey(const QByteArray &key);
    void sendPing();

    Role m_Role;
    QTcpSocket *m_TCPSocket = nullptr;
    bool m_tcpServerStatus = true;
    QTimer *m_tcpServerTimer = nullptr;
    QTimer *m_HeartBeatTimer = nullptr;
    QTimer *m_ConnectTimer = nullptr;
    QTimer *m_PartialTimer = nullptr;
    QString m_ServerHost;
    quint16 m_ServerPort = 0;
    int m_LossCount = 0;
    bool m_heartbeatFlag = true;
    bool m_CloseFlag = false;
    bool m_Attempting = false;
    bool m_RegisterPending = false;
    bool m_KeyMissingLogged = false;
    int m_ReconnectIntervalMs = ReconnectIntervalMs;
    QByteArray m_ArrBuff;
    FrameAssembler m_Assembler;
    QElapsedTimer m_Clock;
};

#endif // TCPSOCKETHELPER_H
