#include "TCPSocketHelper.h"

#include "AppLog.h"
#include "IPv4Address.h"
#include "PacketHeartBeat.h"
#include "PacketRegister.h"
#include "SignKey.h"
#include "StationFrame.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QTimer>

namespace {
QString now()
{
    return AppLog::stamp();
}

const char *phaseName(TCPSocketHelper::Phase phase)
{
    return QMetaEnum::fromType<TCPSocketHelper::Phase>().valueToKey(int(phase));
}

// Replies are read as they come; a flood waits in the kernel instead of in this process.
constexpr qint64 ReadBufferLimit = 256 * 1024;
} // namespace

QString TCPSocketHelper::toolServerHost()
{
    return QStringLiteral("127.0.0.1");
}

TCPSocketHelper::TCPSocketHelper(QObject *parent)
    : TCPSocketHelper(Role::Station, parent)
{ }

TCPSocketHelper::TCPSocketHelper(Role role, QObject *parent)
    : TCPSocketHelper(role, LinkTimings(), parent)
{ }

TCPSocketHelper::TCPSocketHelper(Role role, const LinkTimings &timings, QObject *parent)
    : QObject(parent)
    , m_Role(role)
    , m_Timings(timings)
    , m_StationCode(defaultStationCode())
{
    qRegisterMetaType<PacketBinding>();
    qRegisterMetaType<TCPSocketHelper::Phase>();
    if (m_Role == Role::Tool) {
        m_ServerHost = toolServerHost();
        m_ServerPort = ToolServerPort;
    }
    m_Clock.start();

    m_TCPSocket = new QTcpSocket(this);
    m_TCPSocket->setReadBufferSize(ReadBufferLimit);
    m_tcpServerTimer = new QTimer(this);
    m_tcpServerTimer->setSingleShot(true);
    m_tcpServerTimer->setTimerType(Qt::PreciseTimer);
    m_HeartBeatTimer = new QTimer(this);
    m_HeartBeatTimer->setTimerType(Qt::PreciseTimer);
    m_HeartBeatTimer->setInterval(m_Timings.heartbeatMs);
    m_ConnectTimer = new QTimer(this);
    m_ConnectTimer->setSingleShot(true);
    m_ConnectTimer->setTimerType(Qt::PreciseTimer);
    m_ConnectTimer->setInterval(m_Timings.connectTimeoutMs);
    m_PartialTimer = new QTimer(this);
    m_PartialTimer->setSingleShot(true);
    m_SilenceTimer = new QTimer(this);
    m_SilenceTimer->setSingleShot(true);
    m_SilenceTimer->setInterval(m_Timings.silenceLimitMs);

    connect(m_tcpServerTimer, &QTimer::timeout, this, &TCPSocketHelper::onReconnectTimer);
    connect(m_TCPSocket, &QTcpSocket::connected, this, &TCPSocketHelper::onConnected);
    connect(m_TCPSocket, &QTcpSocket::readyRead, this, &TCPSocketHelper::onReadyRead);
    connect(m_TCPSocket, &QTcpSocket::disconnected, this, &TCPSocketHelper::onDisconnected);
    connect(m_TCPSocket, &QTcpSocket::errorOccurred, this, &TCPSocketHelper::onErrorOccurred);
    connect(m_TCPSocket, &QTcpSocket::bytesWritten, this, &TCPSocketHelper::onBytesWritten);
    connect(m_HeartBeatTimer, &QTimer::timeout, this, &TCPSocketHelper::checkHeartBeat);
    connect(m_ConnectTimer, &QTimer::timeout, this, &TCPSocketHelper::onConnectTimeout);
    connect(m_PartialTimer, &QTimer::timeout, this, &TCPSocketHelper::onPartialTimeout);
    connect(m_SilenceTimer, &QTimer::timeout, this, &TCPSocketHelper::onSilence);
}

TCPSocketHelper::~TCPSocketHelper()
{
    // The socket reports its own abort; nothing here may run during destruction.
    m_TCPSocket->disconnect(this);
    m_TCPSocket->abort();
}

QByteArray TCPSocketHelper::defaultStationCode()
{
    return QByteArrayLiteral("KV0001");
}

void TCPSocketHelper::setStationCode(const QByteArray &code)
{
    // An empty code would register as nobody; the server knows the default.
    m_StationCode = code.isEmpty() ? defaultStationCode() : code;
}

void TCPSocketHelper::setServer(const QString &host, quint16 port)
{
    m_ServerHost = host;
    m_ServerPort = port;
}

void TCPSocketHelper::setTimings(const LinkTimings &timings)
{
    m_Timings = timings;
    setHeartBeatInterval(timings.heartbeatMs);
    setReconnectInterval(timings.reconnectMs);
    setSilenceLimit(timings.silenceLimitMs);
    m_ConnectTimer->setInterval(timings.connectTimeoutMs);
}

void TCPSocketHelper::setHeartBeatInterval(int ms)
{
    m_Timings.heartbeatMs = ms;
    m_HeartBeatTimer->setInterval(ms);
}

void TCPSocketHelper::setReconnectInterval(int ms)
{
    m_Timings.reconnectMs = ms;
    if (m_tcpServerTimer->isActive())
        m_tcpServerTimer->start(ms);
}

void TCPSocketHelper::setSilenceLimit(int ms)
{
    m_Timings.silenceLimitMs = ms;
    m_SilenceTimer->setInterval(ms);
    if (m_SilenceTimer->isActive())
        m_SilenceTimer->start();
}

bool TCPSocketHelper::isConnected() const
{
    return m_Phase == Phase::Connected && m_TCPSocket->state() == QAbstractSocket::ConnectedState;
}

void TCPSocketHelper::setPhase(Phase next, const QString &why, bool quiet)
{
    if (next == m_Phase)
        return;
    if (!quiet)
        qDebug().noquote() << now() << "server link:" << phaseName(m_Phase) << "->" << phaseName(next) << why;
    m_Phase = next;
    emit phaseChanged(next);
}

void TCPSocketHelper::openTCPSocket(QString Host, long Port)
{
    qDebug() << now() << Q_FUNC_INFO;
    if (Port < 0 || Port > 65535) {
        qDebug() << now() << Q_FUNC_INFO << "port out of range:" << Port;
        return;
    }
    m_LossCount = 0;
    m_FailedAttempts = 0;
    startAttempt(Host, quint16(Port));
}

void TCPSocketHelper::openTCPSocket()
{
    qDebug() << now() << Q_FUNC_INFO;
    m_LossCount = 0;
    m_FailedAttempts = 0;
    startAttempt(m_ServerHost, m_ServerPort);
}

void TCPSocketHelper::setHostAndePort(const QString &_Host, const int &_Port)
{
    if (getCloseFlag()) {
        qDebug() << now() << Q_FUNC_INFO << "Error CloseFlag is On!!!";
        return;
    }
    startAttempt(_Host, quint16(_Port));
}

void TCPSocketHelper::startAttempt(const QString &host, quint16 port)
{
    // While the server stays away, only the first attempt is told in the log.
    const bool quiet = m_FailedAttempts > 0;
    if (!quiet)
        qDebug() << now() << "Socket set Host and Port" << host << port;
    m_ServerHost = host;
    m_ServerPort = port;
    if (!quiet)
        qDebug() << "/*-------setHostAndePort------" << m_ServerHost << m_ServerPort;

    // Ending an established connection runs the disconnection handling right here.
    m_ConnectTimer->stop();
    m_TCPSocket->abort();
    m_tcpServerTimer->stop();

    setPhase(Phase::Connecting, QStringLiteral("%1:%2").arg(m_ServerHost).arg(m_ServerPort), quiet);
    m_ConnectTimer->start();
    // A dotted address is read part by part as decimal; the socket would read "010" as octal.
    const QString address = IPv4Address::canonical(m_ServerHost);
    m_TCPSocket->connectToHost(address.isEmpty() ? m_ServerHost : address, m_ServerPort, QIODevice::ReadWrite,
        QAbstractSocket::AnyIPProtocol);
}

void TCPSocketHelper::backOff()
{
    m_tcpServerTimer->start(m_Timings.reconnectMs);
}

void TCPSocketHelper::closeTCPSocker()
{
    qDebug() << now() << Q_FUNC_INFO;
    m_TCPSocket->close();
    m_ArrBuff.clear();
    m_Assembler.clear();
    m_PartialTimer->stop();
    m_SilenceTimer->stop();
    resetConnectionState();
    emit TCPSocketIsDisconnected();
    m_LossCount = 0;
}

void TCPSocketHelper::resetConnectionState()
{
    // A new connection owes nothing: no reply can be credited before its own frame has left.
    m_BindingsInFlight = 0;
    m_BindingsWritten = 0;
    m_BindingsCreditable = 0;
    m_BytesQueued = 0;
    m_BytesWritten = 0;
    m_WriteMarks.clear();
}

void TCPSocketHelper::dropConnection(const QString &reason)
{
    if (m_Phase == Phase::Connecting) {
        m_TCPSocket->abort();
        attemptFailed(reason);
        return;
    }
    if (m_Phase != Phase::Connected)
        return;
    qDebug().noquote() << now() << Q_FUNC_INFO << "dropping the connection:" << reason;
    // Ends in onDisconnected, which backs off like after any lost connection.
    m_TCPSocket->abort();
    if (m_Phase == Phase::Connected)
        onDisconnected();
}

void TCPSocketHelper::Register()
{
    if (m_Phase == Phase::Connecting) {
        // Written as the first frame once the connection is there.
        m_RegisterPending = true;
        return;
    }
    m_RegisterPending = false;
    PacketRegister packet;
    packet.stationCode = m_StationCode;
    if (!hasKey(packet.key) || !writeData(StationFrame::Send_Register(packet), Sent::Registration))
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
    if (writeBinding(packet))
        return;
    if (m_Role == Role::Tool) {
        qDebug() << "发送绑定失败";
    } else {
        qDebug() << "数据写入服务器失败";
        emit BindingNotWritten();
    }
}

bool TCPSocketHelper::writeBinding(const PacketBinding &packet)
{
    if (!hasKey(packet.key) || !writeData(StationFrame::Send_Binding(packet), Sent::Binding))
        return false;
    ++m_BindingsInFlight;
    return true;
}

void TCPSocketHelper::onConnected()
{
    qDebug() << Q_FUNC_INFO << now() << "TcpSocket Connected!!!";
    m_ConnectTimer->stop();
    m_tcpServerTimer->stop();
    m_TCPSocket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Small frames, each waiting for its reply: Nagle's wait for an acknowledgement would only delay them.
    m_TCPSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString why = m_FailedAttempts > 0
        ? QStringLiteral("connected again after %1 failed attempts").arg(m_FailedAttempts)
        : QString();
    m_FailedAttempts = 0;
    m_ReplyFaultLogged = false;
    resetConnectionState();
    // Every connection starts with a fresh heartbeat.
    m_heartbeatFlag = true;
    m_LossCount = 0;
    m_HeartBeatTimer->start();
    // Without a key nothing is sent, so nothing is answered either.
    if (SignKey::isSet())
        m_SilenceTimer->start();
    setPhase(Phase::Connected, why);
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
    if (m_Phase != Phase::Connected) {
        qDebug() << now() << Q_FUNC_INFO << "Error CloseFlag is On!!!";
        // Dropped, so that nothing piles up while the link is closed.
        m_TCPSocket->readAll();
        return;
    }
    m_ArrBuff = m_TCPSocket->readAll();
    if (m_ArrBuff.isEmpty())
        return;
    if (m_SilenceTimer->isActive())
        m_SilenceTimer->start();
    // What this read brought can only answer frames that had left before it.
    m_BindingsCreditable = m_BindingsWritten;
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
    for (const QByteArray &reply : replies)
        qDebug().noquote() << StationFrame::excerpt(reply);
    if (!m_CheckReplies) {
        actOnReplies(replies);
        return;
    }
    // Anyone who can answer on the server's address could otherwise take a binding off the outbox.
    const QByteArray key = SignKey::value();
    for (int i = 0; i < replies.size(); ++i) {
        const QString why = StationFrame::replyFault(replies.at(i), key);
        if (why.isEmpty())
            continue;
        // The good ones before it are acted on; nothing from the bad one on.
        if (i > 0) {
            setReplySignatureBad(false);
            actOnReplies(replies.mid(0, i));
        }
        if (m_Phase == Phase::Connected)
            rejectReply(replies.at(i), why);
        return;
    }
    if (!replies.isEmpty())
        setReplySignatureBad(false);
    actOnReplies(replies);
}

void TCPSocketHelper::rejectReply(const QByteArray &reply, const QString &why)
{
    ++m_RejectedReplies;
    const QString reason = QStringLiteral("reply signature does not match");
    if (!m_ReplyFaultLogged) {
        m_ReplyFaultLogged = true;
        qDebug().noquote() << now()
                           << QStringLiteral("%1 (%2): op 0x%3, %4 bytes, %5 refused so far")
                                  .arg(reason, why)
                                  .arg(reply.size() > 2 ? quint8(reply.at(2)) : 0, 2, 16, QLatin1Char('0'))
                                  .arg(reply.size())
                                  .arg(m_RejectedReplies);
    }
    setReplySignatureBad(true);
    emit replyRejected(reason);
    dropConnection(reason);
}

void TCPSocketHelper::setReplySignatureBad(bool bad)
{
    if (bad == m_ReplySignatureBad)
        return;
    m_ReplySignatureBad = bad;
    emit replySignatureStateChanged(bad);
}

void TCPSocketHelper::actOnReplies(const QList<QByteArray> &replies)
{
    const auto isBindingReply = [](const QByteArray &reply) {
        return reply.size() >= 3 && StationFrame::getOpCode(reply) == char(StationFrame::OpBindingReply);
    };
    if (m_Role == Role::Station) {
        // The wire has no message id: a reply belongs to the oldest binding frame that had left when
        // it was read. A reply beyond those means the pairing can no longer be trusted, so none of
        // this read's binding replies is credited and the connection is given up.
        int credit = m_BindingsCreditable;
        for (const QByteArray &reply : replies) {
            if (!isBindingReply(reply))
                continue;
            if (credit-- > 0)
                continue;
            const QString reason = m_BindingsInFlight == 0
                ? QStringLiteral("binding reply with no binding in flight")
                : QStringLiteral("binding reply before the binding frame had left, or a second reply");
            qDebug().noquote() << now() << QStringLiteral("protocol fault (%1):").arg(reason)
                               << StationFrame::excerpt(reply);
            for (const QByteArray &other : replies) {
                if (!isBindingReply(other))
                    classifyByOPCode(other);
            }
            emit bindingReplyFault(reason);
            dropConnection(QStringLiteral("protocol fault: ") + reason);
            return;
        }
    }
    for (const QByteArray &reply : replies) {
        // A reply's receiver may have dropped the connection.
        if (m_Phase != Phase::Connected)
            return;
        if (isBindingReply(reply) && m_Role == Role::Station) {
            --m_BindingsInFlight;
            --m_BindingsWritten;
            --m_BindingsCreditable;
        }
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
        emit heartbeatAnswered();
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
    setPhase(Phase::BackingOff, QStringLiteral("connection ended"));
    backOff();
}

void TCPSocketHelper::onErrorOccurred(QAbstractSocket::SocketError error)
{
    // Errors of an established connection end in onDisconnected; these end an attempt.
    if (m_Phase != Phase::Connecting || m_TCPSocket->state() == QAbstractSocket::ConnectedState)
        return;
    attemptFailed(QStringLiteral("%1 --- %2").arg(int(error)).arg(m_TCPSocket->errorString()));
}

void TCPSocketHelper::onConnectTimeout()
{
    if (m_Phase != Phase::Connecting)
        return;
    m_TCPSocket->abort();
    attemptFailed(QStringLiteral("timed out after %1 ms").arg(m_ConnectTimer->interval()));
}

void TCPSocketHelper::onSilence()
{
    dropConnection(
        QStringLiteral("no reply of any kind from the server for %1 ms").arg(m_SilenceTimer->interval()));
}

void TCPSocketHelper::attemptFailed(const QString &reason)
{
    m_ConnectTimer->stop();
    ++m_FailedAttempts;
    bool quiet = true;
    if (m_FailedAttempts == 1) {
        quiet = false;
        m_SinceFailureLogged.start();
        qDebug().noquote() << now() << Q_FUNC_INFO << "TcpSocket connection failed:" << reason
                           << "- trying again every" << m_Timings.reconnectMs << "ms";
    } else if (m_SinceFailureLogged.elapsed() >= m_Timings.failureReminderMs) {
        m_SinceFailureLogged.start();
        qDebug().noquote() << now() << Q_FUNC_INFO << "TcpSocket still not connected after"
                           << m_FailedAttempts << "attempts:" << reason;
    }
    if (m_RegisterPending) {
        m_RegisterPending = false;
        qDebug() << "发送注册失败";
    }
    setPhase(Phase::BackingOff, reason, quiet);
    backOff();
}

void TCPSocketHelper::onReconnectTimer()
{
    if (m_Phase != Phase::BackingOff)
        return;
    const bool quiet = m_FailedAttempts > 0;
    startAttempt(m_ServerHost, m_ServerPort);
    if (!quiet)
        qDebug() << "/*----------m_tcpServerTimer---------" << m_ServerHost << m_ServerPort;
}

void TCPSocketHelper::checkHeartBeat()
{
    if (m_Phase != Phase::Connected) {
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
    if (m_Phase != Phase::Connected || m_TCPSocket->state() != QAbstractSocket::ConnectedState)
        return false;
    // The socket keeps what the system does not take yet and sends it as the connection allows.
    if (m_TCPSocket->write(Data) != Data.size())
        return false;
    m_BytesQueued += Data.size();
    return true;
}

bool TCPSocketHelper::writeData(const QByteArray &Data, Sent what)
{
    if (!writeData(Data))
        return false;
    m_WriteMarks.enqueue({m_BytesQueued, what});
    return true;
}

void TCPSocketHelper::onBytesWritten(qint64 bytes)
{
    m_BytesWritten += bytes;
    while (!m_WriteMarks.isEmpty() && m_WriteMarks.head().end <= m_BytesWritten) {
        const Sent what = m_WriteMarks.dequeue().what;
        if (what == Sent::Registration) {
            emit registrationWritten();
        } else {
            ++m_BindingsWritten;
            emit bindingWritten();
        }
        // A receiver may have dropped the connection, which forgets the marks.
    }
}
