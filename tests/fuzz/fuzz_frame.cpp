// The frame assembler on any bytes in any chunking: nothing lost or made up, at most one frame's
// worth kept; and a stream of whole frames comes out as the same frames however it is cut.
#include "FrameAssembler.h"
#include "fuzzsupport.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int MaxKept = FrameAssembler::MaxBodyLength + FrameAssembler::FrameOverhead;

// Pushes `stream` in pieces whose sizes come from `cuts` in turn (1 to 64 bytes each).
QList<QByteArray> pushInPieces(FrameAssembler &assembler, const QByteArray &stream, const QByteArray &cuts)
{
    QList<QByteArray> replies;
    int cut = 0;
    for (int at = 0; at < stream.size();) {
        const int piece = cuts.isEmpty() ? stream.size() : quint8(cuts.at(cut++ % cuts.size())) % 64 + 1;
        replies += assembler.push(stream.mid(at, piece), 0);
        fuzz::expect(
            assembler.pendingSize() <= MaxKept, QStringLiteral("%1 bytes kept").arg(assembler.pendingSize()));
        at += piece;
    }
    return replies;
}

QByteArray frameOf(quint8 opCode, const QByteArray &body)
{
    QByteArray frame;
    const quint32 length = quint32(body.size());
    frame.append(char(0xAA)).append(char(0xAA)).append(char(opCode));
    for (int shift = 0; shift < 32; shift += 8)
        frame.append(char((length >> shift) & 0xFF));
    frame.append(body).append(QByteArray(32, '0')).append(char(0xEE)).append(char(0xEE));
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    // The first byte says how many of the following bytes choose the cuts.
    const int cutBytes = qMin(int(quint8(input.at(0)) % 16), input.size() - 1);
    const QByteArray cuts = input.mid(1, cutBytes);
    const QByteArray stream = input.mid(1 + cutBytes);

    {
        FrameAssembler assembler;
        QByteArray out;
        for (const QByteArray &reply : pushInPieces(assembler, stream, cuts))
            out += reply;
        out += assembler.takeStale(assembler.staleMs());
        fuzz::expect(out == stream, QStringLiteral("bytes lost or made up"));
    }

    // Whole frames from the same bytes: a printable body per 0x00-separated part, op codes that
    // are never a start byte.
    QList<QByteArray> frames;
    QByteArray joined;
    for (const QByteArray &part : stream.split('\0')) {
        QByteArray body = part.left(1000);
        const quint8 opCode = body.isEmpty() || quint8(body.at(0)) == 0xAA ? 0x56 : quint8(body.at(0));
        for (char &c : body)
            c = char(0x20 + quint8(c) % 0x5F);
        frames << frameOf(opCode, body);
        joined += frames.last();
    }
    FrameAssembler assembler;
    const QList<QByteArray> replies = pushInPieces(assembler, joined, cuts);
    fuzz::expect(!assembler.hasPending(), QStringLiteral("a whole stream left bytes kept"));
    fuzz::expect(replies == frames,
        QStringLiteral("%1 frames came out as %2 replies").arg(frames.size()).arg(replies.size()));
    return 0;
}
