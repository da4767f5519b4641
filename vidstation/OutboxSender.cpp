#include "OutboxSender.h"

#include "AppLog.h"
#include "PacketBinding.h"
#include "SqliteAssistant.h"
#include "TCPSocketHelper.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace {
QString now()
{
    return AppLog::stamp();
}

// Counting the outbox walks its index; during a drain it is read a few times a second, not per row.
constexpr int StatsDelayMs = 250;
}

OutboxSender::OutboxSender(TCPSocketHelper *link, SqliteAssistant *database, QObject *parent)
    : QObject(parent)
    , m_Link(link)
    , m_Database(database)
    , m_ReplyTimer(new QTimer(this))
    , m_IdleTimer(new QTimer(this))
    , m_StatsTimer(new QTimer(this))
{
    m_ReplyTimer->setSingleShot(true);
    m_ReplyTimer->setInterval(ReplyTimeoutMs);
    m_IdleTimer->setSingleShot(true);
    m_IdleTimer->setInterval(IdleCheckMs);
    m_StatsTimer->setSingleShot(true);
    m_StatsTimer->setInterval(StatsDelayMs);
    connect(m_ReplyTimer, &QTimer::timeout, this, &OutboxSender::onReplyTimeout);
    connect(m_IdleTimer, &QTimer::timeout, this, &OutboxSender::sendNext);
    connect(m_StatsTimer, &QTimer::timeout, this, &OutboxSender::refreshStats);
    connect(m_Link, &TCPSocketHelper::phaseChanged, this, &OutboxSender::onPhaseChanged);
    connect(m_Link, &TCPSocketHelper::registrationWritten, this, &OutboxSender::onRegistrationWritten);
    connect(m_Link, &TCPSocketHelper::ReturnBindingStatus, this, &OutboxSender::onReply);
    refreshStats();
}

OutboxSender::~OutboxSender() = default;

void OutboxSender::setReplyTimeout(int ms)
{
    m_ReplyTimer->setInterval(ms);
}

void OutboxSender::wake()
{
    statsDirty();
    sendNext();
}

void OutboxSender::onPhaseChanged()
{
    statsDirty();
    if (m_Link->phase() == TCPSocketHelper::Phase::Connected)
        return;
    // A new connection registers before anything else goes.
    m_Ready = false;
    m_IdleTimer->stop();
    if (m_Row.seq != 0)
        failed(QStringLiteral("connection lost before the reply"));
}

void OutboxSender::onRegistrationWritten()
{
    m_Ready = true;
    sendNext();
}

void OutboxSender::sendNext()
{
    m_IdleTimer->stop();
    if (!m_Ready || m_Row.seq != 0 || !m_Database)
        return;
    BindingOutboxRow row;
    if (m_Database->outbox().Select_BindingOutboxFirst(row) != 0) {
        if (!m_ReadErrorLogged)
            qDebug().noquote() << now() << "outbox: the next binding cannot be read, trying again later";
        m_ReadErrorLogged = true;
        m_IdleTimer->start();
        return;
    }
    m_ReadErrorLogged = false;
    if (row.seq == 0) {
        m_IdleTimer->start();
        return;
    }
    PacketBinding packet;
    packet.plateNum = row.plate.toUtf8();
    packet.vehicleId = row.epc.toUtf8();
    m_Row = row;
    if (!m_Link->writeBinding(packet)) {
        failed(QStringLiteral("binding frame not written"));
        m_Link->dropConnection(QStringLiteral("binding frame not written"));
        return;
    }
    m_ReplyTimer->start();
}

void OutboxSender::onReply(bool accepted)
{
    if (m_Row.seq == 0) {
        qDebug().noquote() << now() << "outbox: binding reply while none is in flight, ignored";
        return;
    }
    m_ReplyTimer->stop();
    const BindingOutboxRow row = m_Row;
    m_Row = BindingOutboxRow();
    if (accepted) {
        // Should this fail, the row goes again: a binding sent twice is harmless.
        if (m_Database->outbox().Delete_BindingOutbox({row.seq}) != 0)
            qDebug().noquote() << now() << "outbox: binding" << row.seq << "was taken but could not be removed";
    } else {
        qDebug().noquote() << now() << "outbox: the server refused binding" << row.seq << row.plate << row.epc;
        m_Database->outbox().Update_BindingOutboxRefused(row.seq, QStringLiteral("服务器拒绝"));
        emit SendRefusedToWindow(row.plate, row.epc);
    }
    statsDirty();
    sendNext();
}

void OutboxSender::onReplyTimeout()
{
    if (m_Row.seq == 0)
        return;
    const QString reason = QStringLiteral("no reply to binding %1 within %2 ms").arg(m_Row.seq).arg(m_ReplyTimer->interval());
    failed(reason);
    // A late reply must never be taken for the next row's.
    m_Link->dropConnection(reason);
}

void OutboxSender::failed(const QString &reason)
{
    m_ReplyTimer->stop();
    const qint64 seq = m_Row.seq;
    m_Row = BindingOutboxRow();
    if (seq == 0)
        return;
    qDebug().noquote() << now() << "outbox: binding" << seq << "goes again after the next registration:" << reason;
    m_Database->outbox().Update_BindingOutboxAttempt(seq, reason);
    statsDirty();
}

void OutboxSender::statsDirty()
{
    if (!m_StatsTimer->isActive())
        m_StatsTimer->start();
}

BindingOutboxStats OutboxSender::refreshStats()
{
    m_StatsTimer->stop();
    BindingOutboxStats stats;
    bool troubled = false;
    if (m_Database && m_Database->outbox().Select_BindingOutboxStats(stats) == 0) {
        BindingOutboxRow head;
        if (stats.pending > 0 && m_Database->outbox().Select_BindingOutboxFirst(head) == 0)
            troubled = head.attempts >= TroubledAttempts && m_Link->lossCount() == 0 && m_Link->isConnected();
        m_Stats = stats;
    }
    m_HeadTroubled = troubled;
    emit statsChanged();
    return m_Stats;
}
