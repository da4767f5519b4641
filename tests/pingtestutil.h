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

// Decides the reachability test at once without starting a program, as a server that answers (or
// not) would; counts the tests made.
class AnsweringProbe : public PingProbe
{
public:
    explicit AnsweringProbe(bool answer = true)
        : m_answer(answer)
    { }
    int runs = 0;

protected:
    void launch(const QStringList &) override
    {
        ++runs;
        conclude(m_answer, QByteArray());
    }

private:
    bool m_answer;
};

// One test of `ip`, waited for: its answer, or false when none came within the program's limit.
inline bool pingAnswers(PingProbe &probe, const QString &ip)
{
    QSignalSpy finished(&probe, &PingProbe::finished);
    probe.start(ip);
    return finished.wait(10000) && finished.first().first().toBool();
}

#endif // PINGTESTUTIL_H
