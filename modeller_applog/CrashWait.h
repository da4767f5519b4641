#ifndef CRASHWAIT_H
#define CRASHWAIT_H

#include <QtGlobal>

#include <atomic>

namespace applog {

// On a crash signal (abort(), a fault) the crashing thread waits, up to two seconds, until another
// thread's work counted in `done` has caught up with `queued` as it was at the crash, then the
// signal takes its previous course. Only atomics and sleeps run in the handler.
class CrashWait
{
public:
    struct Progress
    {
        const std::atomic<quint64> *queued;
        const std::atomic<quint64> *done;
        // True on the thread that does the work: it does not wait for itself.
        bool (*onWorkingThread)();
    };
    static constexpr int MaxWaitMs = 2000;

    // Once per process; a second call changes nothing.
    static void install(const Progress &progress);
};

} // namespace applog

#endif // CRASHWAIT_H
