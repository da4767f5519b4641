#include "CardFrame.h"

#include "OddFrameWatch.h"

#include <QDebug>
#include <QElapsedTimer>

bool CardFrame::decode(const QByteArray &chunk, int *card)
{
    // A chattering line can deliver kilobytes; the debug line shows only the start of them.
    constexpr int MaxLoggedBytes = 64;
    const QByteArray hex = chunk.left(MaxLoggedBytes).toHex();
    if (chunk.size() > MaxLoggedBytes)
        qDebug().noquote()
            << QStringLiteral("%1... (%2 bytes)").arg(QString::fromLatin1(hex)).arg(chunk.size());
    else
        qDebug().noquote() << QString::fromLatin1(hex);
    if (hex.size() != 16)
        return false;

    const QByteArray digits = hex.mid(8, 4);
    qDebug().noquote() << QString::fromLatin1(digits);
    bool ok = false;
    const int value = digits.toInt(&ok, 16);
    if (!ok)
        return false;
    if (card)
        *card = value;
    // The rule stays "any 8 bytes"; the odd ones are only told. Per thread: decode needs no lock.
    thread_local OddFrameWatch watch;
    thread_local QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    watch.seen(chunk, clock.elapsed());
    return true;
}

QByteArray CardFrame::encode(int card)
{
    QByteArray frame = QByteArray::fromHex("a00b010000005a78");
    frame[4] = static_cast<char>((card >> 8) & 0xff);
    frame[5] = static_cast<char>(card & 0xff);
    return frame;
}
