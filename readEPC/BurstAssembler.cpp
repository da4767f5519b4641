#include "BurstAssembler.h"

#include <QTimer>

BurstAssembler::BurstAssembler(QObject *parent)
    : QObject(parent)
    , m_gap(new QTimer(this))
{
    m_gap->setSingleShot(true);
    m_gap->setTimerType(Qt::PreciseTimer);
    m_gap->setInterval(GapMs);
    connect(m_gap, &QTimer::timeout, this, &BurstAssembler::flush);
}

void BurstAssembler::append(const QByteArray &bytes)
{
    m_burst += bytes;
    while (m_burst.size() >= MaxBytes) {
        const QByteArray piece = m_burst.left(MaxBytes);
        m_burst.remove(0, MaxBytes);
        emit burstEnded(piece);
    }
    if (m_burst.isEmpty())
        m_gap->stop();
    else
        m_gap->start();
}

void BurstAssembler::clear()
{
    m_gap->stop();
    m_burst.clear();
}

void BurstAssembler::flush()
{
    if (m_burst.isEmpty())
        return;
    const QByteArray burst = m_burst;
    m_burst.clear();
    emit burstEnded(burst);
}
