#include "TCPSocketHelper.h"

#include "PacketHeartBeat.h"
#include "PacketRegister.h"
#include "StationFrame.h"

#include <QDateTime>
#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

namespace {
QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Replies are read as they come; a flood waits in the kernel instead of in this process.
constexpr qint64 ReadBufferLimit = 256 * 1024;
}

TCPSocketHelper::TCPSocketHelper(QObject *parent)
    : TCPSocketHelper(Role::Station, parent)
{
}

TCPSocketHelper::TCPSocketHelper(Role role, QObject *parent)
    : QObject(parent)
    , m_Role(role)
{
    qRegisterMetaType<PacketBinding>();
    if (m_Role == Role::Tool) {
        m_ServerHost = QStringLiteral("127.0.0.1");
        m_ServerPort = 40008;
    }
    m_Clock.start();

    m_TCPSocket = new QTcpSocket(this);
    m_TCPSocket->setReadBufferSize(ReadBufferLimit);
    m_tcpServerTimer = new QTimer(this);
    m_tcpServerTimer->setTimerType(Qt::PreciseTimer);
    m_HeartBeatTimer = new QTimer(this);
    m_HeartBeatTimer->setTimerType(Qt::PreciseTimer);
    m_HeartBeatTimer->setInterval(HeartBeatIntervalMs);
    m_ConnectTimer = new QTimer(this);
    m_ConnectTimer->setSingleShot(true);
    m_ConnectTimer->setTimerType(Qt::PreciseTimer);
    m_ConnectTimer->setInterval(ConnectTimeoutMs);
    m_PartialTimer = new QTimer(this);
    m_PartialTimer->setSingleShot(true);

    connect(m_tcpServerTimer, &QTimer::timeout, this, &TCPSocketHelper::onReconnectTimer);
    connect(m_TCPSocket, &QTcpSocket::connected, this, &TCPSocketHelper::onConnected);
    connect(m_TCPSocket, &QTcpSocket::readyRead, this, &TCPSocketHelper::onReadyRead);
    connect(m_TCPSocket, &QTcpSocket::disconnected, this, &TCPSocketHelper::onDisconnected);
    connect(m_TCPSocket, &QTcpSocket::errorOccurred, this, &TCPSocketHelper::onErrorOccurred);
    connect(m_HeartBeatTimer, &QTimer::timeout, this, &TCPSocketHelper::checkHeartBeat);
    connect(m_ConnectTimer, &QTimer::timeout, this, &TCPSocketHelper::onConnectTimeout);
    connect(m_PartialTimer, &QTimer::timeout, this, &TCPSocketHelper::onPartialTimeout);
}

TCPSocketHelper::~TCPSocketHelper()
{
    // The socket reports its own abort; nothing here may run during destruction.
    m_TCPSocket->disconnect(this);
    m_TCPSocket->abort();
}

void TCPSocketHelper::setServer(const QString &host, quint16 port)
{
    m_ServerHost = host;
    m_ServerPort = port;
}

void TCPSocketHelper::setHeartBeatInterval(int ms)
{
    m_HeartBeatTimer->setInterval(ms);
}

void TCPSocketHelper::setReconnectInterval(int ms)
{
    m_ReconnectIntervalMs = ms;
    if (m_tcpServerTimer->isActive())
        m_tcpServerTimer->start(ms);
}

bool TCPSocketHelper::isConnected() const
{
    return m_TCPSocket->state() == QAbstractSocket::ConnectedState;
}

void TCPSocketHelper::openTCPSocket(QString Host, long Port)
{
    qDebug() << now() << Q_FUNC_INFO;
    if (Port < 0 || Port > 65535) {
        qDebug() << now() << Q_FUNC_INFO << "port out of range:" << Port;
        return;
    }
    m_CloseFlag = false;
    m_LossCount = 0;
    setHostAndePort(Host, int(Port));
}

void TCPSocketHelper::openTCPSocket()
{
    qDebug() << now() << Q_FUNC_INFO;
    m_CloseFlag = false;
    m_LossCount = 0;
    setHostAndePort(m_ServerHost, m_ServerPort);
}

void TCPSocketHelper::setHostAndePort(const QString &_Host, const int &_Port)
{
    if (m_CloseFlag) {
        qDebug() << now() << Q_FUNC_INFO << "Error CloseFlag is On!!!";
        return;
    }
    qDebug() << now() << "Socket set Host and Port" << _Host << _Port;
    m_ServerHost = _Host;
    m_ServerPort = quint16(_Port);
    qDebug() << "/*-------setHostAndePort------" << m_ServerHost << m_ServerPort;

    // Ending an established connection runs the disconnection handling right here.
    m_Attempting = false;
    m_ConnectTimer->stop();
    m_TCPSocket->abort();
    m_CloseFlag = false;

    m_Attempting = true;
    m_ConnectTimer->start();
    m_TCPSocket->connectToHost(m_ServerHost, m_ServerPort, QIODevice::ReadWrite,
                               QAbstractSocket::AnyIPProtocol);
}

void TCPSocketHelper::closeTCPSocker()
{
    qDebug() << now() << Q_FUNC_INFO;
    m_CloseFlag = true;
    m_TCPSocket->close();
    m_ArrBuff.clear();
    m_Assembler.clear();
    m_PartialTimer->stop();
    emit TCPSocketIsDisconnected();
    m_LossCount = 0;
}

void TCPSocketHelper::Register()
{
    const QAbstractSocket::SocketState state = m_TCPSocket->state();
    if (!m_CloseFlag
        && (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)) {
        // Written as the first frame once the connection is there.
        m_RegisterPending = true;
        return;
    }
    m_RegisterPending = false;
    PacketRegister packet;
    packet.stationCode = QByteArrayLiteral("KV0001");
    if (!hasKey(packet.key) || !writeData(StationFrame::Send_Register(packet)))
        qDebug() << "发送注册失败";
}

void TCPSocketHelper::Binding(PacketBinding from)
{
    sendBinding(from);
}

void TCPSocketHelper::Binding(QString epc, QString carPlnum)
{
    PacketBinding packet;
    packet.plateNum = carPlnum.toUtf8();
    packet.vehicleId = epc.toUtf8();
    sendBinding(packet);
}

void TCPSocketHelper::sendBinding(const PacketBinding &packet)
{
    if (hasKey(packet.key) && writeData(StationFrame::Send_Binding(packet)))
        return;
    if (m_Role == Role::Tool) {
        qDebug() << "发送绑定失败";
    } else {
        qDebug() << "数据写入服务器失败";
        emit BindingNotWritten();
    }
}

void TCPSocketHelper::onConnected()
{
    qDebug() << Q_FUNC_INFO << now() << "TcpSocket Connected!!!";
    m_Attempting = false;
    m_ConnectTimer->stop();
    m_tcpServerStatus = true;
    // Every connection starts with a fresh heartbeat.
    m_heartbeatFlag = true;
    m_LossCount = 0;
    m_HeartBeatTimer->start();
    if (m_Role == Role::Station) {
        qDebug() << "服务器已连接";
        m_RegisterPending = false;
        Register();
    } else if (m_RegisterPending) {
        m_RegisterPending = false;
        Register();
    }
}

void TCPSocketHelper::onReadyRead()
{
    if (m_CloseFlag) {
        qDebug() << now() << Q_FUNC_INFO << "Error CloseFlag is On!!!";
        // Dropped, so that nothing piles up while the link is closed.
        m_TCPSocket->readAll();
        return;
    }
    m_ArrBuff = m_TCPSocket->readAll();
    qDebug().noquote() << StationFrame::excerpt(m_ArrBuff);
    if (m_ArrBuff.isEmpty())
        return;
    handleReplies(m_Assembler.push(m_ArrBuff, m_Clock.elapsed()));
    if (m_Assembler.hasPending()) {
        if (!m_PartialTimer->isActive())
            m_PartialTimer->start(int(m_Assembler.msUntilStale(m_Clock.elapsed())) + 1);
    } else {
        m_PartialTimer->stop();
    }
}

void TCPSocketHelper::onPartialTimeout()
{
    const qint64 elapsed = m_Clock.elapsed();
    const QByteArray stale = m_Assembler.takeStale(elapsed);
    if (!stale.isEmpty())
        handleReplies({stale});
    else if (m_Assembler.hasPending())
        m_PartialTimer->start(int(m_Assembler.msUntilStale(elapsed)) + 1);
}

void TCPSocketHelper::handleReplies(const QList<QByteArray> &replies)
{
    for (const QByteArray &reply : replies) {
        // A reply handler may have closed the link (a write failing on a dead connection).
        if (m_CloseFlag)
            return;
        classifyByOPCode(reply);
    }
}

void TCPSocketHelper::classifyByOPCode(const QByteArray &data)
{
    if (data.size() < 3)
        return;
    const char opCode = StationFrame::getOpCode(data);
    if (opCode == char(StationFrame::OpHeartBeatReply)) {
        qDebug() << "心跳";
        m_heartbeatFlag = true;
    } else if (opCode == char(StationFrame::OpBindingReply)) {
        if (m_Role == Role::Tool)
            qDebug() << "绑定成功";
        else
            emit ReturnBindingStatus(StationFrame::JudgmentState(data));
    }
}

void TCPSocketHelper::onDisconnected()
{
    qDebug() << now() << Q_FUNC_INFO << "TcpSocket Disconnected  "
             << "Error:" << m_TCPSocket->error() << "---" << m_TCPSocket->errorString();
    closeTCPSocker();
    m_tcpServerStatus = false;
    m_tcpServerTimer->start(m_ReconnectIntervalMs);
}

void TCPSocketHelper::onErrorOccurred(QAbstractSocket::SocketError error)
{
    // Errors of an established connection end in onDisconnected; these end an attempt.
    if (!m_Attempting || m_TCPSocket->state() == QAbstractSocket::ConnectedState)
        return;
    attemptFailed(QStringLiteral("%1 --- %2").arg(int(error)).arg(m_TCPSocket->errorString()));
}

void TCPSocketHelper::onConnectTimeout()
{
    if (!m_Attempting)
        return;
    m_TCPSocket->abort();
    attemptFailed(QStringLiteral("timed out after %1 ms").arg(ConnectTimeoutMs));
}

void TCPSocketHelper::attemptFailed(const QString &reason)
{
    m_Attempting = false;
    m_ConnectTimer->stop();
    qDebug().noquote() << now() << Q_FUNC_INFO << "TcpSocket connection failed:" << reason
                       << "- next attempt in" << m_ReconnectIntervalMs << "ms";
    if (m_RegisterPending) {
        m_RegisterPending = false;
        qDebug() << "发送注册失败";
    }
    m_tcpServerStatus = false;
    m_tcpServerTimer->start(m_ReconnectIntervalMs);
}

void TCPSocketHelper::onReconnectTimer()
{
    if (m_tcpServerStatus || m_Attempting)
        return;
    m_CloseFlag = false;
    setHostAndePort(m_ServerHost, m_ServerPort);
    qDebug() << "/*----------m_tcpServerTimer---------" << m_ServerHost << m_ServerPort;
}

void TCPSocketHelper::checkHeartBeat()
{
    if (m_CloseFlag) {
        if (m_HeartBeatTimer->isActive())
            m_HeartBeatTimer->stop();
        m_heartbeatFlag = true;
        return;
    }
    if (m_heartbeatFlag) {
        if (m_LossCount != 0) {
            emit TCPSocketUnstable();
            qDebug() << now() << "TCPSocketUnstable!!!!!!!!!!!!!!!";
            m_LossCount = 0;
        }
        // Cleared first: the answer may arrive while the ping is being written.
        m_heartbeatFlag = false;
        sendPing();
        return;
    }
    ++m_LossCount;
    if (m_LossCount > 6)
        qDebug() << now() << "m_LossCount:" << m_LossCount;
}

void TCPSocketHelper::sendPing()
{
    PacketHeartBeat packet;
    packet.ping = QByteArrayLiteral("1");
    if (!hasKey(packet.key) || !writeData(StationFrame::Send_HeartBeat_rv(packet)))
        qDebug() << "发送心跳数据失败";
}

bool TCPSocketHelper::hasKey(const QByteArray &key)
{
    if (!key.isEmpty())
        return true;
    if (!m_KeyMissingLogged) {
        m_KeyMissingLogged = true;
        qDebug() << "The signing key (SignKey) is not configured: no frame is sent to the server.";
    }
    return false;
}

bool TCPSocketHelper::writeData(const QByteArray &Data)
{
    if (m_CloseFlag || m_TCPSocket->state() != QAbstractSocket::ConnectedState)
        return false;
    qint64 offset = 0;
    while (offset < Data.size()) {
        const qint64 piece = qMin<qint64>(WritePieceSize, Data.size() - offset);
        const qint64 accepted = m_TCPSocket->write(Data.constData() + offset, piece);
        if (accepted <= 0 || !m_TCPSocket->waitForBytesWritten(WriteTimeoutMs))
            return false;
        offset += accepted;
    }
    m_TCPSocket->flush();
    return true;
}
