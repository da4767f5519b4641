/*
 * Delays the end of a crashing process so that another thread can finish work already counted.
 * install() keeps the counters and hooks the signals. The handler polls the counters, gives up its
 * hold on the signal and lets it strike again.
 */
#include "CrashWait.h"

#include <chrono>
#include <csignal>
#include <thread>

#ifndef Q_OS_WIN
#include <ctime>
#endif

namespace applog {

namespace {

#ifdef Q_OS_WIN
const int kCrashSignals[] = {SIGABRT};
#else
const int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// Filled by install(), index for index with kCrashSignals.
struct sigaction previousActions[sizeof kCrashSignals / sizeof kCrashSignals[0]];
#endif

CrashWait::Progress watched {nullptr, nullptr, nullptr};

void waitOnCrash()
{
    if (!watched.queued || watched.onWorkingThread())
        return;
    // Read once, so work queued later does not prolong the wait: with 57 queued and 55 done it
    // ends at 57, or after 200 rounds of 10 ms.
    const quint64 target = watched.queued->load();
    for (int i = 0; i < CrashWait::MaxWaitMs / 10 && watched.done->load() < target; ++i) {
#ifdef Q_OS_WIN
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
#else
        const timespec pause {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
#endif
    }
}

#ifdef Q_OS_WIN
void onCrashSignal(int signalNumber)
{
    waitOnCrash();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}
#else
void onCrashSignal(int signalNumber, siginfo_t *info, void *)
{
    waitOnCrash();
    // Must precede the raise below, or the signal would come back to this handler.
    for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
        if (kCrashSignals[i] == signalNumber)
            ::sigaction(signalNumber, &previousActions[i], nullptr);
    }
    // Sent (abort(), kill): sent again, to the previous action once this handler returns. A fault
    // raises itself again when its instruction runs anew.
    if (info == nullptr || info->si_code <= 0)
        ::raise(signalNumber);
}
#endif

} // namespace

void CrashWait::install(const Progress &progress)
{
    if (watched.queued)
        return;
    // Stored before the handlers are registered, as a signal may arrive right afterwards.
    watched = progress;
#ifdef Q_OS_WIN
    for (int signalNumber : kCrashSignals)
        std::signal(signalNumber, onCrashSignal);
#else
    struct sigaction action = {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i)
        ::sigaction(kCrashSignals[i], &action, &previousActions[i]);
#endif
}

} // namespace applog
