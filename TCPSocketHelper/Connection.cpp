/*
 * Runs a state machine around one socket: an attempt leads to Connected or, through failAttempt,
 * to BackingOff, whose timer starts the next attempt. A lost connection goes through
 * onDisconnected and close() to the same wait. Received bytes pass through the assembler, the
 * signature check and the reader's vetting before a reply is acted on, and any of these steps may
 * drop the connection, so the phase is tested again after calls that can reach a receiver.
 * Outgoing bytes are counted so that the departure of chosen frames can be reported.
 */
#include "Connection.h"

#include "AppLog.h"
#include "IPv4Address.h"
#include "PacketHeartBeat.h"
#include "ReplyReader.h"
#include "SignKey.h"
#include "StationFrame.h"

#include <QDebug>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QTimer>

namespace serverlink {

namespace {
QString now()
{
    return AppLog::stamp();
}

const char *phaseName(Connection::Phase phase)
{
    return QMetaEnum::fromType<Connection::Phase>().valueToKey(int(phase));
}

// Replies are read as they come; a flood waits in the kernel instead of in this process.
constexpr qint64 ReadBufferLimit = 256 * 1024;
} // namespace

Connection::Connection(const LinkTimings &timings, QObject *parent)
    : QObject(parent)
    , m_timings(timings)
{
    // Queued connections can carry these enum arguments only once their types are registered.
    qRegisterMetaType<Connection::Phase>();
    qRegisterMetaType<Connection::Frame>();
    // Gives the assembler its monotonic milliseconds; it runs for the life of the object, across
    // reconnects.
    m_clock.start();

    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(ReadBufferLimit);
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->setTimerType(Qt::PreciseTimer);
    m_heartbeatTimer = new QTimer(this);
    m_heartbeatTimer->setTimerType(Qt::PreciseTimer);
    m_heartbeatTimer->setInterval(m_timings.heartbeatMs);
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setTimerType(Qt::PreciseTimer);
    m_connectTimer->setInterval(m_timings.connectTimeoutMs);
    m_partialTimer = new QTimer(this);
    m_partialTimer->setSingleShot(true);
    m_silenceTimer = new QTimer(this);
    m_silenceTimer->setSingleShot(true);
    m_silenceTimer->setInterval(m_timings.silenceLimitMs);

    connect(m_reconnectTimer, &QTimer::timeout, this, &Connection::onReconnectTimer);
    connect(m_socket, &QTcpSocket::connected, this, &Connection::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &Connection::onErrorOccurred);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::onBytesWritten);
    connect(m_heartbeatTimer, &QTimer::timeout, this, &Connection::onHeartbeatTick);
    connect(m_connectTimer, &QTimer::timeout, this, &Connection::onConnectTimeout);
    connect(m_partialTimer, &QTimer::timeout, this, &Connection::onPartialTimeout);
    connect(m_silenceTimer, &QTimer::timeout, this, &Connection::onSilence);
}

Connection::~Connection()
{
    // The socket reports its own abort; nothing here may run during destruction.
    m_socket->disconnect(this);
    m_socket->abort();
}

// Only stores the address: a connection already made stays as it is, and the next attempt from
// onReconnectTimer uses the new values.
void Connection::setServer(const QString &host, quint16 port)
{
    m_serverHost = host;
    m_serverPort = port;
}

void Connection::setTimings(const LinkTimings &timings)
{
    m_timings = timings;
    setHeartbeatInterval(timings.heartbeatMs);
    setReconnectInterval(timings.reconnectMs);
    setSilenceLimit(timings.silenceLimitMs);
    m_connectTimer->setInterval(timings.connectTimeoutMs);
}

void Connection::setHeartbeatInterval(int ms)
{
    m_timings.heartbeatMs = ms;
    m_heartbeatTimer->setInterval(ms);
}

void Connection::setReconnectInterval(int ms)
{
    m_timings.reconnectMs = ms;
    // A wait already running starts over with the full new interval; otherwise backOff() picks the
    // value up next time.
    if (m_reconnectTimer->isActive())
        m_reconnectTimer->start(ms);
}

void Connection::setSilenceLimit(int ms)
{
    m_timings.silenceLimitMs = ms;
    m_silenceTimer->setInterval(ms);
    if (m_silenceTimer->isActive())
        m_silenceTimer->start();
}

bool Connection::isConnected() const
{
    // Both are needed: the socket can have left its connected state before onDisconnected has
    // moved the phase on.
    return m_phase == Phase::Connected && m_socket->state() == QAbstractSocket::ConnectedState;
}

void Connection::setPhase(Phase next, const QString &why, bool quiet)
{
    if (next == m_phase)
        return;
    if (!quiet)
        qDebug().noquote() << now() << "server link:" << phaseName(m_phase) << "->" << phaseName(next) << why;
    // Stored before the signal, so a receiver that asks phase() gets the new one. Setting the
    // current phase again is silent, and quiet suppresses only the log line.
    m_phase = next;
    emit phaseChanged(next);
}

void Connection::open(const QString &host, quint16 port)
{
    // Clearing the failures makes this attempt count as a first one, so it is logged even after a
    // long run of quiet retries.
    m_lossCount = 0;
    m_failedAttempts = 0;
    startAttempt(host, port);
}

void Connection::startAttempt(const QString &host, quint16 port)
{
    // While the server stays away, only the first attempt is told in the log.
    const bool quiet = m_failedAttempts > 0;
    if (!quiet)
        qDebug() << now() << "Socket set Host and Port" << host << port;
    m_serverHost = host;
    m_serverPort = port;
    if (!quiet)
        qDebug() << "/*-------setHostAndePort------" << m_serverHost << m_serverPort;

    // Ending an established connection runs the disconnection handling right here.
    m_connectTimer->stop();
    m_socket->abort();
    // Must follow the abort: when that ends an established connection, onDisconnected has just
    // started this timer, and a second attempt would cut off the one begun here.
    m_reconnectTimer->stop();

    // Phase and time limit are set before connectToHost, so that an error reported from inside
    // that call is taken as a failed attempt and failAttempt can stop the timer.
    setPhase(Phase::Connecting, QStringLiteral("%1:%2").arg(m_serverHost).arg(m_serverPort), quiet);
    m_connectTimer->start();
    // A dotted address is read part by part as decimal; the socket would read "010" as octal.
    const QString address = IPv4Address::canonical(m_serverHost);
    m_socket->connectToHost(address.isEmpty() ? m_serverHost : address, m_serverPort, QIODevice::ReadWrite,
        QAbstractSocket::AnyIPProtocol);
}

void Connection::backOff()
{
    m_reconnectTimer->start(m_timings.reconnectMs);
}

// Does not change the phase itself; onDisconnected does that after calling here. The socket is
// already unconnected in that case, so closing it does not report a second disconnection.
void Connection::close()
{
    m_socket->close();
    m_assembler.clear();
    m_partialTimer->stop();
    m_silenceTimer->stop();
    forgetWrites();
    emit closed();
    // Cleared after the signal, so a receiver of closed() can still read how many ticks had gone
    // unanswered.
    m_lossCount = 0;
}

// The two byte totals and the marks must be reset together, because a mark is a position in the
// stream counted from the same zero. Runs when a connection ends and again when one is made.
void Connection::forgetWrites()
{
    // A new connection owes nothing: no reply can be credited before its own frame has left.
    m_bytesQueued = 0;
    m_bytesWritten = 0;
    m_writeMarks.clear();
    if (m_replyReader)
        m_replyReader->connectionReset();
}

void Connection::drop(const QString &reason)
{
    if (m_phase == Phase::Connecting) {
        m_socket->abort();
        failAttempt(reason);
        return;
    }
    if (m_phase != Phase::Connected)
        return;
    qDebug().noquote() << now() << "dropping the connection:" << reason;
    // Ends in onDisconnected, which backs off like after any lost connection.
    m_socket->abort();
    // The abort normally runs onDisconnected before it returns, which leaves BackingOff. If the
    // socket had nothing left to disconnect, no signal came and the handling is run here instead.
    if (m_phase == Phase::Connected)
        onDisconnected();
}

void Connection::onConnected()
{
    qDebug() << Q_FUNC_INFO << now() << "TcpSocket Connected!!!";
    m_connectTimer->stop();
    m_reconnectTimer->stop();
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Small frames, each waiting for its reply: Nagle's wait for an acknowledgement would only delay them.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString why = m_failedAttempts > 0
        ? QStringLiteral("connected again after %1 failed attempts").arg(m_failedAttempts)
        : QString();
    m_failedAttempts = 0;
    m_replyFaultLogged = false;
    // Must precede established(), whose receivers may queue the first frame; a later reset would
    // lose that frame's mark.
    forgetWrites();
    // Every connection starts with a fresh heartbeat.
    m_heartbeatAnswered = true;
    m_lossCount = 0;
    // The first ping goes out one interval from now, which leaves the start of the stream to
    // receivers of established().
    m_heartbeatTimer->start();
    // Without a key nothing is sent, so nothing is answered either.
    if (SignKey::isSet())
        m_silenceTimer->start();
    setPhase(Phase::Connected, why);
    emit established();
}

void Connection::onReadyRead()
{
    if (m_phase != Phase::Connected) {
        qDebug() << now() << Q_FUNC_INFO << "Error CloseFlag is On!!!";
        // Dropped, so that nothing piles up while the link is closed.
        m_socket->readAll();
        return;
    }
    const QByteArray data = m_socket->readAll();
    if (data.isEmpty())
        return;
    // Any bytes count as a sign of life, even an incomplete frame. The timer is inactive when no
    // key was set at connection time, and then it stays off.
    if (m_silenceTimer->isActive())
        m_silenceTimer->start();
    // Taken before the replies are handled: frames that leave while receivers run cannot have been
    // answered by bytes already read.
    if (m_replyReader)
        m_replyReader->readTaken();
    handleReplies(m_assembler.push(data, m_clock.elapsed()));
    if (m_assembler.hasPending()) {
        // An active timer is left alone, since the wait counts from the start of the partial frame
        // and not from its latest bytes. A frame begun 500 ms ago with a stale time of 3000 gives
        // 2501; the extra millisecond puts the timeout past the limit.
        if (!m_partialTimer->isActive())
            m_partialTimer->start(int(m_assembler.msUntilStale(m_clock.elapsed())) + 1);
    } else {
        // Also reached after a drop during handleReplies, because close() has emptied the
        // assembler.
        m_partialTimer->stop();
    }
}

// The timer may have been started for an earlier partial frame that was completed since; then
// nothing is stale yet and it is set again for the remainder. readTaken() is not called, as these
// bytes came with an earlier read and keep that read's credit.
void Connection::onPartialTimeout()
{
    const qint64 elapsed = m_clock.elapsed();
    const QByteArray stale = m_assembler.takeStale(elapsed);
    if (!stale.isEmpty())
        handleReplies({stale});
    else if (m_assembler.hasPending())
        m_partialTimer->start(int(m_assembler.msUntilStale(elapsed)) + 1);
}

// Checks replies in order and stops at the first bad one. With three replies of which the second
// is bad, the first is acted on, the second is refused, and the third is neither checked nor used.
void Connection::handleReplies(const QList<QByteArray> &replies)
{
    for (const QByteArray &reply : replies)
        qDebug().noquote() << StationFrame::excerpt(reply);
    if (!m_checkReplies) {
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
        // Acting on the good replies may already have dropped the connection; the bad one is then
        // left uncounted.
        if (m_phase == Phase::Connected)
            rejectReply(replies.at(i), why);
        return;
    }
    if (!replies.isEmpty())
        setReplySignatureBad(false);
    actOnReplies(replies);
}

void Connection::rejectReply(const QByteArray &reply, const QString &why)
{
    // Counts over the life of the object, while the log flag is cleared by onConnected, so a
    // connection logs at most one refusal.
    ++m_rejectedReplies;
    const QString reason = QStringLiteral("reply signature does not match");
    if (!m_replyFaultLogged) {
        m_replyFaultLogged = true;
        qDebug().noquote() << now()
                           << QStringLiteral("%1 (%2): op 0x%3, %4 bytes, %5 refused so far")
                                  .arg(reason, why)
                                  .arg(reply.size() > 2 ? quint8(reply.at(2)) : 0, 2, 16, QLatin1Char('0'))
                                  .arg(reply.size())
                                  .arg(m_rejectedReplies);
    }
    setReplySignatureBad(true);
    emit replyRejected(reason);
    drop(reason);
}

// Signals changes only. The state outlasts a reconnect: once bad, it is cleared by a reply that
// passes the check.
void Connection::setReplySignatureBad(bool bad)
{
    if (bad == m_replySignatureBad)
        return;
    m_replySignatureBad = bad;
    emit replySignatureStateChanged(bad);
}

void Connection::actOnReplies(const QList<QByteArray> &replies)
{
    const auto isHeartbeatAnswer = [](const QByteArray &reply) {
        return reply.size() >= 3 && StationFrame::getOpCode(reply) == char(StationFrame::OpHeartBeatReply);
    };
    // The whole batch is vetted before any of it is read, so a surplus reply at the end also keeps
    // the earlier ones from being credited to a binding. Heartbeat answers carry no pairing and
    // are still taken.
    const QString fault = m_replyReader ? m_replyReader->vet(replies) : QString();
    if (!fault.isEmpty()) {
        for (const QByteArray &reply : replies) {
            if (isHeartbeatAnswer(reply))
                takeHeartbeatAnswer();
        }
        emit protocolFault(fault);
        drop(QStringLiteral("protocol fault: ") + fault);
        return;
    }
    for (const QByteArray &reply : replies) {
        // A reply's receiver may have dropped the connection.
        if (m_phase != Phase::Connected)
            return;
        if (isHeartbeatAnswer(reply))
            takeHeartbeatAnswer();
        else if (m_replyReader)
            m_replyReader->read(reply);
    }
}

void Connection::takeHeartbeatAnswer()
{
    qDebug() << "心跳";
    // Only sets the flag; the next tick sees it, reports unstable() if ticks were missed, and
    // sends the next ping.
    m_heartbeatAnswered = true;
    emit heartbeatAnswerReceived();
}

void Connection::onDisconnected()
{
    qDebug() << now() << Q_FUNC_INFO << "TcpSocket Disconnected  "
             << "Error:" << m_socket->error() << "---" << m_socket->errorString();
    // Runs while the phase is still Connected, so receivers of closed() see the old phase;
    // phaseChanged() follows.
    close();
    setPhase(Phase::BackingOff, QStringLiteral("connection ended"));
    backOff();
}

void Connection::onErrorOccurred(QAbstractSocket::SocketError error)
{
    // Errors of an established connection end in onDisconnected; these end an attempt.
    if (m_phase != Phase::Connecting || m_socket->state() == QAbstractSocket::ConnectedState)
        return;
    failAttempt(QStringLiteral("%1 --- %2").arg(int(error)).arg(m_socket->errorString()));
}

void Connection::onConnectTimeout()
{
    if (m_phase != Phase::Connecting)
        return;
    m_socket->abort();
    failAttempt(QStringLiteral("timed out after %1 ms").arg(m_connectTimer->interval()));
}

void Connection::onSilence()
{
    drop(QStringLiteral("no reply of any kind from the server for %1 ms").arg(m_silenceTimer->interval()));
}

// The caller has already ended the socket's attempt or been told of its error. The first failure
// in a run is logged and starts the reminder clock; later ones are logged only when
// failureReminderMs has passed since the last line, though each still emits attemptFailed().
void Connection::failAttempt(const QString &reason)
{
    m_connectTimer->stop();
    ++m_failedAttempts;
    bool quiet = true;
    if (m_failedAttempts == 1) {
        quiet = false;
        m_sinceFailureLogged.start();
        qDebug().noquote() << now() << "TcpSocket connection failed:" << reason << "- trying again every"
                           << m_timings.reconnectMs << "ms";
    } else if (m_sinceFailureLogged.elapsed() >= m_timings.failureReminderMs) {
        m_sinceFailureLogged.start();
        qDebug().noquote() << now() << "TcpSocket still not connected after" << m_failedAttempts
                           << "attempts:" << reason;
    }
    emit attemptFailed();
    setPhase(Phase::BackingOff, reason, quiet);
    backOff();
}

void Connection::onReconnectTimer()
{
    // A receiver may have called open() during the disconnection handling, before backOff()
    // started this timer; that attempt must not be cut short.
    if (m_phase != Phase::BackingOff)
        return;
    const bool quiet = m_failedAttempts > 0;
    startAttempt(m_serverHost, m_serverPort);
    if (!quiet)
        qDebug() << "/*----------m_tcpServerTimer---------" << m_serverHost << m_serverPort;
}

// At most one ping is outstanding. If a ping goes unanswered for two further ticks, m_lossCount
// reaches 2; once the answer is in, the next tick emits unstable(), clears the count and pings
// again. Missed ticks do not end the connection; that is left to the silence timer.
void Connection::onHeartbeatTick()
{
    if (m_phase != Phase::Connected) {
        // close() leaves this timer running, so the first tick after a loss stops it; onConnected
        // starts it again.
        if (m_heartbeatTimer->isActive())
            m_heartbeatTimer->stop();
        m_heartbeatAnswered = true;
        return;
    }
    if (m_heartbeatAnswered) {
        if (m_lossCount != 0) {
            emit unstable();
            qDebug() << now() << "TCPSocketUnstable!!!!!!!!!!!!!!!";
            m_lossCount = 0;
        }
        // Cleared first: the answer may arrive while the ping is being written.
        m_heartbeatAnswered = false;
        sendPing();
        return;
    }
    ++m_lossCount;
    if (m_lossCount > 6)
        qDebug() << now() << "m_LossCount:" << m_lossCount;
}

void Connection::sendPing()
{
    PacketHeartBeat packet;
    packet.ping = QByteArrayLiteral("1");
    if (!hasKey(packet.key) || !send(StationFrame::Send_HeartBeat_rv(packet)))
        qDebug() << "发送心跳数据失败";
}

bool Connection::hasKey(const QByteArray &key)
{
    if (!key.isEmpty())
        return true;
    if (!m_keyMissingLogged) {
        m_keyMissingLogged = true;
        qDebug() << "The signing key (SignKey) is not configured: no frame is sent to the server.";
    }
    return false;
}

bool Connection::send(const QByteArray &frame, Frame kind)
{
    if (m_phase != Phase::Connected || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // The socket keeps what the system does not take yet and sends it as the connection allows.
    if (m_socket->write(frame) != frame.size())
        return false;
    // Every frame is counted, reported or not, as marks are positions in the whole stream. A
    // 50-byte ping followed by a 100-byte binding frame puts the binding's mark at 150.
    m_bytesQueued += frame.size();
    if (kind != Frame::Other)
        m_writeMarks.enqueue({m_bytesQueued, kind});
    return true;
}

void Connection::onBytesWritten(qint64 bytes)
{
    // Reports need not match frame borders. With a mark at 150, a report of 120 bytes emits
    // nothing and a further 30 emits frameSent(); one large report can release several marks,
    // oldest first.
    m_bytesWritten += bytes;
    // A receiver may drop the connection, which forgets the marks and ends the loop.
    while (!m_writeMarks.isEmpty() && m_writeMarks.head().end <= m_bytesWritten)
        emit frameSent(m_writeMarks.dequeue().kind);
}

} // namespace serverlink
