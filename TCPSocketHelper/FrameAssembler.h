#ifndef FRAMEASSEMBLER_H
#define FRAMEASSEMBLER_H

#include <QByteArray>
#include <QList>

// Cuts the byte stream of the server into replies. A reply is either one whole frame
// (0xAA 0xAA, code, 4-byte little-endian length L, then 0xEE 0xEE at offsets 39 + L and 40 + L)
// or, when the bytes do not form such a frame, everything received so far as it is, which is
// how a careless server that fills the length field wrongly has always been read.
// A frame that has begun is kept until its rest arrives, but never when its length is above
// MaxBodyLength and never longer than the stale time, so the kept bytes stay bounded. Kept bytes
// that already end in 0xEE 0xEE, or a read that begins with a whole frame of its own, end the
// wait at once: then the length field was wrong.
// Times are milliseconds of any monotonic clock, passed in by the caller.
class FrameAssembler
{
public:
    static constexpr int MaxBodyLength = 64 * 1024;
    static constexpr int FrameOverhead = 41;
    static constexpr qint64 DefaultStaleMs = 3000;

    explicit FrameAssembler(qint64 staleMs = DefaultStaleMs);

    // Adds received bytes; returns the replies that are complete, in order.
    QList<QByteArray> push(const QByteArray &bytes, qint64 nowMs);

    // Hands over a kept partial frame that has waited for the stale time; empty otherwise.
    QByteArray takeStale(qint64 nowMs);

    bool hasPending() const { return !m_Pending.isEmpty(); }
    int pendingSize() const { return m_Pending.size(); }
    // Milliseconds until the kept partial frame becomes stale (0 when it is, or none is kept).
    qint64 msUntilStale(qint64 nowMs) const;
    qint64 staleMs() const { return m_StaleMs; }
    void clear();

private:
    qint64 m_StaleMs;
    qint64 m_PendingSince = 0;
    QByteArray m_Pending;
};

#endif // FRAMEASSEMBLER_H
