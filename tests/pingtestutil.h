#ifndef PINGTESTUTIL_H
#define PINGTESTUTIL_H

#include "PingProbe.h"

#include <QSignalSpy>

// Records what would have been started instead of starting it, and answers at once.
class RecordingProbe : public PingProbe
{
public:
    QList<QStringList> started;
    bool exitedOk = false;
    QByteArray output;

protected:
    void launch(const QStringList &arguments) override
    {
        started.append(arguments);
        conclude(exitedOk, output);
    }
};

// One test of `ip`, waited for: its answer, or false when none came within the program's limit.
inline bool pingAnswers(PingProbe &probe, const QString &ip)
{
    QSignalSpy finished(&probe, &PingProbe::finished);
    probe.start(ip);
    return finished.wait(10000) && finished.first().first().toBool();
}

#endif // PINGTESTUTIL_H
