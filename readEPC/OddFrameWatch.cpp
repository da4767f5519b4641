#include "OddFrameWatch.h"

#include "CardFrame.h"

#include <QDebug>
#include <QString>

bool OddFrameWatch::hasReaderBytes(const QByteArray &frame)
{
    const QByteArray reader = CardFrame::encode(0);
    if (frame.size() != reader.size())
        return false;
    for (int i = 0; i < reader.size(); ++i) {
        if (i != 4 && i != 5 && frame.at(i) != reader.at(i))
            return false;
    }
    return true;
}

bool OddFrameWatch::seen(const QByteArray &frame, qint64 nowMs)
{
    if (hasReaderBytes(frame))
        return false;
    ++m_Total;
    ++m_Unreported;
    if (m_Told && nowMs - m_LastLine < IntervalMs && nowMs >= m_LastLine)
        return false;
    qDebug().noquote() << QStringLiteral(
        "card frames with other fixed bytes than the reader's (a0 0b 01 00 .. .. 5a 78): %1 since the last "
        "such line, %2 in all, the latest %3")
                              .arg(m_Unreported)
                              .arg(m_Total)
                              .arg(QString::fromLatin1(frame.toHex(' ')));
    m_Told = true;
    m_LastLine = nowMs;
    m_Unreported = 0;
    return true;
}
