#ifndef BURSTASSEMBLER_H
#define BURSTASSEMBLER_H

#include <QByteArray>
#include <QObject>

class QTimer;

// The reader's bytes gathered into bursts. The serial driver may split one reader frame over
// several reads, so a burst ends when the line has been silent for GapMs; a line that never falls
// silent is handed on in pieces of MaxBytes, so it cannot grow a burst without bound. Lives on the
// thread of the port it is fed from.
class BurstAssembler : public QObject
{
    Q_OBJECT

public:
    static constexpr int GapMs = 50;
    static constexpr int MaxBytes = 4096;

    explicit BurstAssembler(QObject *parent = nullptr);

    // Bytes as the port read them.
    void append(const QByteArray &bytes);
    // Drops a burst cut short (an unplug, another port): its bytes are no frame.
    void clear();

signals:
    void burstEnded(const QByteArray &burst);

private:
    void flush();

    QTimer *m_gap;
    QByteArray m_burst;
};

#endif // BURSTASSEMBLER_H
