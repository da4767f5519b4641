#ifndef CARDFRAME_H
#define CARDFRAME_H

#include <QByteArray>

// The card reader's frame: exactly 8 bytes, the card number in bytes 4 and 5, high byte first.
class CardFrame
{
public:
    // Writes the chunk as hexadecimal text to the debug output and, for a frame, also the card
    // number's four digits. Returns false for anything but a frame; *card is then left alone.
    static bool decode(const QByteArray &chunk, int *card);
    // The frame the reader sends for the card, as the simulator and the tests send it: the
    // reader's fixed bytes around the low 16 bits of card.
    static QByteArray encode(int card);

private:
    CardFrame() = delete;
};

#endif // CARDFRAME_H
