// The card frame on any chunk: exactly the 8-byte chunks are frames, their card is bytes 4 and 5.
#include "CardFrame.h"
#include "OddFrameWatch.h"
#include "fuzzsupport.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray chunk(reinterpret_cast<const char *>(data), int(size));
    // No frame can yield -1, as two bytes give 0 to 65535, so it shows whether decode() left the
    // card alone.
    int card = -1;
    const bool frame = CardFrame::decode(chunk, &card);
    fuzz::expect(
        frame == (size == 8), QStringLiteral("a %1-byte chunk taken as a frame: %2").arg(size).arg(frame));
    // High byte first: 0x01 and 0x02 make card 258.
    if (frame)
        fuzz::expect(card == (data[4] << 8 | data[5]), QStringLiteral("card %1").arg(card));
    else
        fuzz::expect(card == -1, QStringLiteral("card set for no frame"));
    // Runs for non-frames too, with card 0 in place of -1.
    fuzz::expect(OddFrameWatch::hasReaderBytes(CardFrame::encode(card < 0 ? 0 : card)),
        QStringLiteral("the reader's own frame counted as odd"));
    return 0;
}
