/*
 * Plays the server side of the station's TCP protocol: it cuts the byte stream into signed frames,
 * emits a line of text for each event, and answers with whatever faults are switched on. Bytes
 * collect in a buffer per connection, processBuffer() cuts and checks frames, handleFrame() picks
 * the answer, replyFrame() signs it, and reply() sends it at once or queues it for
 * sendDueReplies(). State per connection sits in m_Clients under its socket and goes when the
 * socket disconnects, so handlers look the socket up again. Replies held back outlive their
 * connection in m_Held.
 */
#include "SimServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {
constexpr char StartByte = char(0xAA);
constexpr char EndByte = char(0xEE);
// Bytes of a frame besides its body: 2 start, 1 operation code, 4 length, 32 signature and 2 end.
// A body of 12 bytes makes a frame of 53.
constexpr int Overhead = 41;

// A socket that listens for IPv6 and IPv4 together reports IPv4 peers as mapped IPv6 addresses;
// they are turned back into the dotted form.
QString peerOf(const QTcpSocket *socket)
{
    QHostAddress address = socket->peerAddress();
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(ipv4);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(socket->peerPort());
}

// The hash covers the body followed by the key and comes out as 32 lower-case hex digits. The
// comparison in processBuffer() is exact, so upper-case digits count as a bad signature.
QByteArray signatureOf(const QByteArray &body, const QByteArray &key)
{
    return QCryptographicHash::hash(body + key, QCryptographicHash::Md5).toHex();
}

// Offset of the next start pair after `from`, or -1.
int nextStart(const QByteArray &buffer, int from)
{
    return buffer.indexOf(QByteArray(2, StartByte), from);
}

// One line per event: line breaks inside a body would break the readers of the output.
QString oneLine(const QByteArray &body)
{
    QString text = QString::fromUtf8(body);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// Flushed line by line, because output to a pipe would otherwise wait in the buffer while a script
// waits for the event.
void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
} // namespace

SimServer::SimServer(QObject *parent)
    : QObject(parent)
    , m_Server(new QTcpServer(this))
{
    m_Clock.start();
    connect(m_Server, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
}

// With these connections cut, a socket that closes during the teardown no longer reaches the
// handlers that use m_Clients.
SimServer::~SimServer()
{
    for (auto it = m_Clients.begin(); it != m_Clients.end(); ++it)
        it.key()->disconnect(this);
}

bool SimServer::listen(const QHostAddress &address, quint16 port)
{
    if (!m_Server->listen(address, port))
        return false;
    // The port is asked of the server, not taken from the argument: for port 0 the system picks a
    // free one, and this line tells which.
    emit eventLine(QStringLiteral("listening %1:%2")
                       .arg(m_Server->serverAddress().toString())
                       .arg(m_Server->serverPort()));
    return true;
}

quint16 SimServer::serverPort() const
{
    return m_Server->serverPort();
}

QHostAddress SimServer::serverAddress() const
{
    return m_Server->serverAddress();
}

QString SimServer::errorString() const
{
    return m_Server->errorString();
}

void SimServer::sendToAll(const QByteArray &bytes)
{
    for (auto it = m_Clients.begin(); it != m_Clients.end(); ++it) {
        it.key()->write(bytes);
        it.key()->flush();
    }
}

void SimServer::disconnectAll()
{
    // Works on a copy of the keys: a socket with nothing left to send can disconnect at once, and
    // onDisconnected() then removes its entry from m_Clients during the loop.
    const QList<QTcpSocket *> sockets = m_Clients.keys();
    for (QTcpSocket *socket : sockets)
        socket->disconnectFromHost();
}

QByteArray SimServer::buildFrame(quint8 opCode, const QByteArray &body, const QByteArray &key)
{
    QByteArray frame;
    const quint32 length = quint32(body.size());
    frame.append(StartByte).append(StartByte).append(char(opCode));
    // Lowest byte first: a length of 300 is sent as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        frame.append(char((length >> shift) & 0xFF));
    frame.append(body).append(signatureOf(body, key));
    frame.append(EndByte).append(EndByte);
    return frame;
}

QString SimServer::opName(quint8 opCode)
{
    switch (opCode) {
    case 0x00: return QStringLiteral("register");
    case 0x05: return QStringLiteral("heartbeat");
    case 0x06: return QStringLiteral("binding");
    default: return QStringLiteral("0x%1").arg(opCode, 2, 16, QLatin1Char('0'));
    }
}

void SimServer::onNewConnection()
{
    while (QTcpSocket *socket = m_Server->nextPendingConnection()) {
        Client client;
        client.peer = peerOf(socket);
        client.index = m_Connections++;
        m_Clients.insert(socket, client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        emit eventLine(QStringLiteral("connected ") + client.peer);
        emit clientConnected(client.peer);
    }
}

void SimServer::onDisconnected(QTcpSocket *socket)
{
    auto it = m_Clients.find(socket);
    if (it == m_Clients.end())
        return;
    const QString peer = it->peer;
    // Replies held for this connection pass to the server and go out on the next connection that
    // registers.
    m_Held += it->held;
    m_Clients.erase(it);
    // Not deleted directly, because this runs inside a signal of the same socket.
    socket->deleteLater();
    emit eventLine(QStringLiteral("disconnected ") + peer);
    emit clientDisconnected(peer);
}

void SimServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_Clients.find(socket);
    if (it == m_Clients.end())
        return;
    it->buffer.append(socket->readAll());
    // disconnectFromHost() first sends what is already written, so an undelayed answer to the last
    // frame still leaves.
    if (!processBuffer(socket, *it))
        socket->disconnectFromHost();
}

// Returns true when more bytes are needed and false when the connection has had its m_DropAfter
// frames. Each pass returns or removes at least one byte, so bad input cannot keep it looping.
bool SimServer::processBuffer(QTcpSocket *socket, Client &client)
{
    QByteArray &buffer = client.buffer;
    while (!buffer.isEmpty()) {
        if (!buffer.startsWith(QByteArray(2, StartByte))) {
            if (buffer.size() == 1 && buffer.at(0) == StartByte)
                return true;
            const int start = nextStart(buffer, 1);
            // A last start byte is kept, as its partner may come with the next read: of 01 02 AA
            // two bytes are skipped and AA stays.
            const int skipped =
                start < 0 ? (buffer.endsWith(StartByte) ? buffer.size() - 1 : buffer.size()) : start;
            reportBad(QStringLiteral("no start bytes, %1 bytes skipped").arg(skipped));
            buffer.remove(0, skipped);
            continue;
        }
        if (buffer.size() < 7)
            return true;
        const auto *p = reinterpret_cast<const uchar *>(buffer.constData());
        const quint32 length = quint32(p[3]) | quint32(p[4]) << 8 | quint32(p[5]) << 16 | quint32(p[6]) << 24;
        // Tested before the conversion to int and before waiting for the body, so a broken length
        // can neither overflow total nor stall the connection.
        if (length > quint32(MaxBodyLength)) {
            reportBad(QStringLiteral("length %1 too large").arg(length));
            // Only the start pair is dropped, so a good frame that begins inside the broken one is
            // still found.
            buffer.remove(0, 2);
            continue;
        }
        const int total = int(length) + Overhead;
        if (buffer.size() < total)
            return true;
        if (buffer.at(total - 2) != EndByte || buffer.at(total - 1) != EndByte) {
            reportBad(QStringLiteral("no end bytes at offset %1").arg(total - 2));
            buffer.remove(0, 2);
            continue;
        }
        const quint8 opCode = quint8(buffer.at(2));
        const QByteArray body = buffer.mid(7, int(length));
        const QByteArray signature = buffer.mid(7 + int(length), 32);
        buffer.remove(0, total);

        QJsonParseError error;
        QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError) {
            reportBad(QStringLiteral("%1 body is not JSON: %2").arg(opName(opCode), oneLine(body)));
            continue;
        }
        handleFrame(socket, opCode, body, signature == signatureOf(body, m_SignKey));
        // Frames with a bad signature count too, those that are not JSON do not. With m_DropAfter
        // at 3 the third frame is still handled before the connection closes.
        ++client.frames;
        if (m_DropAfter > 0 && client.frames >= m_DropAfter)
            return false;
    }
    return true;
}

void SimServer::handleFrame(QTcpSocket *socket, quint8 opCode, const QByteArray &body, bool signatureGood)
{
    emit eventLine(QStringLiteral("frame %1 %2 sig=%3")
                       .arg(opName(opCode), oneLine(body),
                           signatureGood ? QStringLiteral("good") : QStringLiteral("bad")));
    emit frameReceived(opCode, body, signatureGood);
    // A real server does not answer a frame it cannot trust.
    if (!signatureGood)
        return;
    if (opCode == 0x05 && !m_IgnoreHeartbeats) {
        reply(socket, replyFrame(0x55, QByteArrayLiteral("{\"pang\":\"1\"}")));
    } else if (opCode == 0x00) {
        // A register frame has no answer of its own. It sets off what is written below, straight
        // to the socket and without the reply delay.
        auto it = m_Clients.find(socket);
        if (it == m_Clients.end())
            return;
        if (!m_Held.isEmpty()) {
            emit eventLine(QStringLiteral("held-replies %1 bytes").arg(m_Held.size()));
            socket->write(m_Held);
            m_Held.clear();
        }
        if (m_StrayReplyEvery > 0 && it->index % m_StrayReplyEvery == 0) {
            emit eventLine(QStringLiteral("stray-reply"));
            socket->write(replyFrame(0x56, QByteArrayLiteral("{\"success\":0}")));
        }
        // The timer is found by its name, so a second register frame on the same connection does
        // not start a second flood.
        if (m_HeartbeatFlood && !socket->findChild<QTimer *>(QStringLiteral("flood"))) {
            emit eventLine(QStringLiteral("heartbeat-flood"));
            auto *timer = new QTimer(socket);
            timer->setObjectName(QStringLiteral("flood"));
            connect(timer, &QTimer::timeout, this, [this, socket] { flood(socket); });
            timer->start(0);
        }
    } else if (opCode == 0x06 && !m_IgnoreBindings) {
        ++m_Bindings;
        // A vehicleId that is missing or not a string gives 0, which is a multiple of any
        // m_RefuseEvery and so is refused when that is set. With 5, card 10 is refused and card 12
        // accepted.
        const int card =
            QJsonDocument::fromJson(body).object().value(QStringLiteral("vehicleId")).toString().toInt();
        const bool refuse = m_RefuseBindings || (m_RefuseEvery > 0 && card % m_RefuseEvery == 0);
        const QByteArray frame = replyFrame(
            0x56, refuse ? QByteArrayLiteral("{\"success\":0}") : QByteArrayLiteral("{\"success\":1}"));
        // Holding comes before doubling: with hold at 4 and twice at 2, binding 2 is answered
        // twice and binding 4 is held.
        if (m_HoldReplyEvery > 0 && m_Bindings % m_HoldReplyEvery == 0) {
            auto it = m_Clients.find(socket);
            if (it != m_Clients.end())
                it->held += frame;
            emit eventLine(QStringLiteral("reply held"));
        } else if (m_AnswerTwiceEvery > 0 && m_Bindings % m_AnswerTwiceEvery == 0) {
            emit eventLine(QStringLiteral("reply twice"));
            reply(socket, frame + frame);
        } else {
            reply(socket, frame);
        }
    }
}

QByteArray SimServer::replyFrame(quint8 opCode, const QByteArray &body)
{
    ++m_Replies;
    QByteArray frame = buildFrame(opCode, body, m_SignKey);
    // Offset of the signature. Both changes below keep its 32 bytes, so the frame stays well
    // formed and just the signature is wrong.
    const int at = 7 + body.size();
    if (m_UnsignedReplies) {
        frame.replace(at, 32, QByteArray(32, '0'));
    } else if (m_BadSignatureEvery > 0 && m_Replies % m_BadSignatureEvery == 0) {
        // One digit off: the closest a forger comes without the key.
        frame[at + 31] = frame.at(at + 31) == '0' ? '1' : '0';
        emit eventLine(QStringLiteral("bad-signature"));
    }
    const QByteArray signature = frame.mid(at, 32);
    // Each signature is kept once, so a flood of equal heartbeat answers does not make the list
    // grow.
    if (!m_Signatures.contains(signature))
        m_Signatures.append(signature);
    return frame;
}

void SimServer::flood(QTcpSocket *socket)
{
    // Kept ahead of the station by a little, not by everything at once.
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 64 * 1024)
        return;
    static const QByteArray body = QByteArrayLiteral("{\"pang\":\"1\"}");
    // One burst is 256 frames of 53 bytes, 13568 in all, added only while at most 65536 bytes wait
    // to be sent.
    QByteArray burst;
    for (int i = 0; i < 256; ++i)
        burst += replyFrame(0x55, body);
    socket->write(burst);
}

void SimServer::reply(QTcpSocket *socket, const QByteArray &frame)
{
    if (m_ReplyDelay <= 0) {
        socket->write(frame);
        return;
    }
    auto it = m_Clients.find(socket);
    if (it == m_Clients.end())
        return;
    it->delayed.enqueue(qMakePair(m_Clock.elapsed() + m_ReplyDelay, frame));
    // One timer per connection, a child of its socket: it goes with the connection, and the
    // replies leave in the order their frames came.
    if (!it->replyTimer) {
        it->replyTimer = new QTimer(socket);
        it->replyTimer->setSingleShot(true);
        it->replyTimer->setTimerType(Qt::PreciseTimer);
        connect(it->replyTimer, &QTimer::timeout, this, [this, socket] { sendDueReplies(socket); });
    }
    // A running timer already stands for the oldest reply and is left alone. With a delay of 200
    // ms, frames at 0 and 50 are due at 200 and 250: the timer fires at 200 and is then set for
    // the remaining 50.
    if (!it->replyTimer->isActive())
        it->replyTimer->start(m_ReplyDelay);
}

void SimServer::sendDueReplies(QTcpSocket *socket)
{
    auto it = m_Clients.find(socket);
    if (it == m_Clients.end())
        return;
    const qint64 now = m_Clock.elapsed();
    while (!it->delayed.isEmpty() && it->delayed.head().first <= now) {
        const QByteArray frame = it->delayed.dequeue().second;
        // Closed by --drop-after meanwhile: the reply is dropped with the connection.
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->write(frame);
    }
    if (!it->delayed.isEmpty())
        it->replyTimer->start(int(it->delayed.head().first - now));
}

void SimServer::reportBad(const QString &reason)
{
    emit eventLine(QStringLiteral("bad-frame ") + reason);
    emit badFrame(reason);
}

int SimServer::run(const Options &options)
{
    SimServer server;
    server.setSignKey(options.signKey);
    server.setRefuseBindings(options.refuseBindings);
    server.setIgnoreHeartbeats(options.ignoreHeartbeats);
    server.setIgnoreBindings(options.ignoreBindings);
    server.setReplyDelay(options.replyDelay);
    server.setDropAfter(options.dropAfter);
    server.setRefuseEvery(options.refuseEvery);
    server.setAnswerTwiceEvery(options.answerTwiceEvery);
    server.setHoldReplyEvery(options.holdReplyEvery);
    server.setStrayReplyEvery(options.strayReplyEvery);
    server.setBadReplySignatureEvery(options.badReplySignatureEvery);
    server.setUnsignedReplies(options.unsignedReplies);
    server.setHeartbeatFlood(options.heartbeatFlood);
    // Connected before listen(), so that the line with the port is printed too.
    connect(&server, &SimServer::eventLine, &server, &printLine);
    if (!server.listen(options.address, options.port)) {
        QTextStream(stderr) << "stationsim server: cannot listen on " << options.address.toString() << ':'
                            << options.port << ": " << server.errorString() << '\n';
        return 1;
    }
    return QCoreApplication::exec();
}
