#ifndef ODDFRAMEWATCH_H
#define ODDFRAMEWATCH_H

#include <QByteArray>
#include <QtGlobal>

// Any 8 bytes count as a card frame, but a reader's frame has fixed bytes around the card number
// (A0 0B 01 00 .. .. 5A 78). Frames with other ones are counted and told in the debug output at most
// once a minute, so that a wrong reader or a noisy line shows without flooding the log.
class OddFrameWatch
{
public:
    static constexpr qint64 IntervalMs = 60000;

    // The frame's fixed bytes are the reader's.
    static bool hasReaderBytes(const QByteArray &frame);
    // Looks at one frame; returns true when it wrote a line (the first odd frame, then the count of
    // those since the last line, once IntervalMs has passed).
    bool seen(const QByteArray &frame, qint64 nowMs);
    qint64 total() const { return m_Total; }

private:
    qint64 m_Total = 0;
    qint64 m_Unreported = 0;
    qint64 m_LastLine = 0;
    bool m_Told = false;
};

#endif // ODDFRAMEWATCH_H
