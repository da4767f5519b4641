/*
 * Ties one connection to the reader that suits the role: a binding channel for the station, the
 * tool's own reader otherwise. Calls from the program go down to the connection or the reader, and
 * their signals come back up, most of them forwarded unchanged. Registration is decided here: the
 * station registers whenever a connection is established, the tool only after a request. Bindings
 * take one path for both roles and differ in how a failed write is reported.
 */
#include "TCPSocketHelper.h"

#include "AppLog.h"
#include "BindingChannel.h"
#include "PacketRegister.h"
#include "StationFrame.h"
#include "ToolRole.h"

#include <QDebug>

using serverlink::Connection;

QString TCPSocketHelper::toolServerHost()
{
    return serverlink::ToolRole::serverHost();
}

TCPSocketHelper::TCPSocketHelper(QObject *parent)
    : TCPSocketHelper(Role::Station, parent)
{ }

TCPSocketHelper::TCPSocketHelper(Role role, QObject *parent)
    : TCPSocketHelper(role, LinkTimings(), parent)
{ }

// The other constructors end here. The role is fixed for the object's life, and exactly one of
// m_channel and m_tool is set; later code tests one pointer and relies on the other.
TCPSocketHelper::TCPSocketHelper(Role role, const LinkTimings &timings, QObject *parent)
    : QObject(parent)
    , m_role(role)
    , m_connection(new Connection(timings, this))
    , m_stationCode(defaultStationCode())
{
    static_assert(ToolServerPort == serverlink::ToolRole::ServerPort, "one built-in port");
    // Queued signal and slot calls can carry these types only once they are registered at run
    // time.
    qRegisterMetaType<PacketBinding>();
    qRegisterMetaType<TCPSocketHelper::Phase>("TCPSocketHelper::Phase");

    if (m_role == Role::Tool) {
        m_tool = new serverlink::ToolRole(m_connection, this);
        m_connection->setReplyReader(m_tool);
        // The tool takes bindingWritten straight from the connection's sent frames; the station
        // takes it from its channel.
        connect(m_connection, &Connection::frameSent, this, [this](Connection::Frame kind) {
            if (kind == Connection::Frame::Binding)
                emit bindingWritten();
        });
    } else {
        m_channel = new serverlink::BindingChannel(m_connection, this);
        m_connection->setReplyReader(m_channel);
        connect(
            m_channel, &serverlink::BindingChannel::bindingWritten, this, &TCPSocketHelper::bindingWritten);
        connect(m_channel, &serverlink::BindingChannel::outcomeReceived, this,
            &TCPSocketHelper::ReturnBindingStatus);
    }
    connect(m_connection, &Connection::frameSent, this, [this](Connection::Frame kind) {
        if (kind == Connection::Frame::Registration)
            emit registrationWritten();
    });
    connect(m_connection, &Connection::established, this, &TCPSocketHelper::onEstablished);
    connect(m_connection, &Connection::attemptFailed, this, &TCPSocketHelper::onAttemptFailed);
    connect(m_connection, &Connection::closed, this, &TCPSocketHelper::TCPSocketIsDisconnected);
    connect(m_connection, &Connection::unstable, this, &TCPSocketHelper::TCPSocketUnstable);
    connect(m_connection, &Connection::phaseChanged, this, &TCPSocketHelper::phaseChanged);
    connect(m_connection, &Connection::heartbeatAnswerReceived, this, &TCPSocketHelper::heartbeatAnswered);
    connect(m_connection, &Connection::protocolFault, this, &TCPSocketHelper::bindingReplyFault);
    connect(m_connection, &Connection::replyRejected, this, &TCPSocketHelper::replyRejected);
    connect(m_connection, &Connection::replySignatureStateChanged, this,
        &TCPSocketHelper::replySignatureStateChanged);
}

TCPSocketHelper::~TCPSocketHelper()
{
    // The connection goes first: nothing it reports may reach a half-destroyed reader.
    m_connection->setReplyReader(nullptr);
    // Deleted here and not left to the QObject base destructor, which runs only after this class's
    // members are gone.
    delete m_connection;
}

QByteArray TCPSocketHelper::defaultStationCode()
{
    return QByteArrayLiteral("KV0001");
}

void TCPSocketHelper::setStationCode(const QByteArray &code)
{
    // An empty code would register as nobody; the server knows the default.
    m_stationCode = code.isEmpty() ? defaultStationCode() : code;
}

// The tool has no channel and so reports 0.
int TCPSocketHelper::bindingsAwaitingReply() const
{
    return m_channel ? m_channel->awaitingReply() : 0;
}

void TCPSocketHelper::openTCPSocket(QString Host, long Port)
{
    qDebug() << AppLog::stamp() << Q_FUNC_INFO;
    // Checked before the narrowing to quint16, which would turn 65536 into port 0.
    if (Port < 0 || Port > 65535) {
        qDebug() << AppLog::stamp() << Q_FUNC_INFO << "port out of range:" << Port;
        return;
    }
    m_connection->open(Host, quint16(Port));
}

void TCPSocketHelper::openTCPSocket()
{
    qDebug() << AppLog::stamp() << Q_FUNC_INFO;
    m_connection->open(m_connection->serverHost(), m_connection->serverPort());
}

void TCPSocketHelper::setHostAndePort(const QString &_Host, const int &_Port)
{
    // Refused in the BackingOff phase; the connection is then left as it was.
    if (getCloseFlag()) {
        qDebug() << AppLog::stamp() << Q_FUNC_INFO << "Error CloseFlag is On!!!";
        return;
    }
    m_connection->open(_Host, quint16(_Port));
}

void TCPSocketHelper::closeTCPSocker()
{
    qDebug() << AppLog::stamp() << Q_FUNC_INFO;
    m_connection->close();
}

// During Connecting the request is only remembered, and repeated calls still lead to one frame. In
// any other phase it is sent at once or logged as failed, never kept for later.
void TCPSocketHelper::Register()
{
    if (phase() == Phase::Connecting) {
        // Written as the first frame once the connection is there.
        m_registerPending = true;
        return;
    }
    m_registerPending = false;
    PacketRegister packet;
    packet.stationCode = m_stationCode;
    // The key is tested first, so without one no frame is built.
    if (!m_connection->hasKey(packet.key)
        || !m_connection->send(StationFrame::Send_Register(packet), Connection::Frame::Registration))
        qDebug() << "发送注册失败";
}

void TCPSocketHelper::onEstablished()
{
    if (m_role == Role::Station) {
        qDebug() << "服务器已连接";
        m_registerPending = false;
        Register();
    } else if (m_registerPending) {
        // Cleared before sending, so one request gives one registration and later connections of
        // the tool start without it.
        m_registerPending = false;
        Register();
    }
}

// A remembered request ends with the attempt it waited for. The station still registers on its
// next connection, but the tool has to ask again.
void TCPSocketHelper::onAttemptFailed()
{
    if (!m_registerPending)
        return;
    m_registerPending = false;
    qDebug() << "发送注册失败";
}

void TCPSocketHelper::Binding(PacketBinding from)
{
    sendBinding(from);
}

void TCPSocketHelper::Binding(QString epc, QString carPlnum)
{
    // The record copies the signing key as it is created, so the key must be set by then.
    PacketBinding packet;
    packet.plateNum = carPlnum.toUtf8();
    packet.vehicleId = epc.toUtf8();
    sendBinding(packet);
}

// The station signals a failed write so that its caller can react; the tool only logs it.
void TCPSocketHelper::sendBinding(const PacketBinding &packet)
{
    if (writeBinding(packet))
        return;
    if (m_tool) {
        qDebug() << "发送绑定失败";
    } else {
        qDebug() << "数据写入服务器失败";
        emit BindingNotWritten();
    }
}

bool TCPSocketHelper::writeBinding(const PacketBinding &packet)
{
    return m_channel ? m_channel->send(packet) : m_tool->send(packet);
}

void TCPSocketHelper::classifyByOPCode(const QByteArray &data)
{
    // The code is byte 2, so a reply needs at least three bytes to have one.
    if (data.size() < 3)
        return;
    const char opCode = StationFrame::getOpCode(data);
    // Code 0x55 goes to the connection; every other code, 0x56 included, goes to the role's
    // reader.
    if (opCode == char(StationFrame::OpHeartBeatReply))
        m_connection->takeHeartbeatAnswer();
    else if (m_channel)
        m_channel->evaluate(data);
    else
        serverlink::ToolRole::evaluate(data);
}
