#ifndef WORKERSETTLE_H
#define WORKERSETTLE_H

#include "DatabaseWorker.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTest>

// The worker answers in order, so once a probe made now is answered, every earlier request is, and
// its asker has acted on the answer, unless it asked again meanwhile (a bind follows the read of the
// plate's binding, a sender reads on): settled once a probe is answered with no other request made
// meanwhile. False when the worker did not answer in time.
inline bool workerSettled(DatabaseWorker *worker, int timeoutMs = 20000)
{
    if (!worker)
        return true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool probed = false;
        QObject asker;
        worker->outboxStats(&asker, [&probed](long, const BindingOutboxStats &) { probed = true; });
        const quint64 made = worker->requestsMade();
        if (!QTest::qWaitFor([&probed] { return probed; }, qMax<int>(1, timeoutMs - int(clock.elapsed()))))
            return false;
        if (worker->requestsMade() == made)
            return true;
    }
}

#endif // WORKERSETTLE_H
