#include "FrameAssembler.h"

namespace {
constexpr char StartByte = char(0xAA);
constexpr char EndByte = char(0xEE);

enum class Shape { Frame, Partial, NotAFrame };

// Looks at the start of `data` (size > 0); for a frame, `length` is its total size.
Shape shapeOf(const char *data, int size, int &length)
{
    if (data[0] != StartByte)
        return Shape::NotAFrame;
    if (size < 2)
        return Shape::Partial;
    if (data[1] != StartByte)
        return Shape::NotAFrame;
    if (size < 7)
        return Shape::Partial;
    const auto *p = reinterpret_cast<const uchar *>(data);
    const quint32 bodyLength = quint32(p[3]) | quint32(p[4]) << 8 | quint32(p[5]) << 16 | quint32(p[6]) << 24;
    if (bodyLength > quint32(FrameAssembler::MaxBodyLength))
        return Shape::NotAFrame;
    length = int(bodyLength) + FrameAssembler::FrameOverhead;
    if (size < length) {
        // 0xEE 0xEE past the header only ever ends a frame (a JSON body in UTF-8 cannot hold it):
        // this one is complete and its length field is wrong.
        if (size >= FrameAssembler::FrameOverhead && data[size - 2] == EndByte && data[size - 1] == EndByte)
            return Shape::NotAFrame;
        return Shape::Partial;
    }
    if (data[length - 2] != EndByte || data[length - 1] != EndByte)
        return Shape::NotAFrame;
    return Shape::Frame;
}
} // namespace

FrameAssembler::FrameAssembler(qint64 staleMs)
    : m_StaleMs(staleMs)
{ }

QList<QByteArray> FrameAssembler::push(const QByteArray &bytes, qint64 nowMs)
{
    QList<QByteArray> replies;
    if (bytes.isEmpty())
        return replies;

    const QByteArray stale = takeStale(nowMs);
    if (!stale.isEmpty())
        replies.append(stale);

    // A read that begins with a whole frame of its own shows that the kept bytes were no frame
    // start (a careless length); they are not allowed to swallow the next reply.
    int length = 0;
    if (!m_Pending.isEmpty() && shapeOf(bytes.constData(), bytes.size(), length) == Shape::Frame) {
        replies.append(m_Pending);
        m_Pending.clear();
    }

    if (m_Pending.isEmpty())
        m_PendingSince = nowMs;
    m_Pending.append(bytes);

    const int size = m_Pending.size();
    int offset = 0;
    while (offset < size) {
        const Shape shape = shapeOf(m_Pending.constData() + offset, size - offset, length);
        if (shape == Shape::Frame) {
            replies.append(m_Pending.mid(offset, length));
            offset += length;
            continue;
        }
        if (shape == Shape::NotAFrame) {
            replies.append(offset == 0 ? m_Pending : m_Pending.mid(offset));
            break;
        }
        // A partial frame after complete ones starts its own wait.
        if (offset > 0) {
            m_Pending = m_Pending.mid(offset);
            m_PendingSince = nowMs;
        }
        return replies;
    }
    m_Pending.clear();
    return replies;
}

QByteArray FrameAssembler::takeStale(qint64 nowMs)
{
    if (m_Pending.isEmpty() || nowMs - m_PendingSince < m_StaleMs)
        return QByteArray();
    QByteArray stale;
    stale.swap(m_Pending);
    return stale;
}

qint64 FrameAssembler::msUntilStale(qint64 nowMs) const
{
    if (m_Pending.isEmpty())
        return 0;
    const qint64 left = m_PendingSince + m_StaleMs - nowMs;
    return left > 0 ? left : 0;
}

void FrameAssembler::clear()
{
    m_Pending.clear();
}
