#ifndef WORKERSETTLE_H
#define WORKERSETTLE_H

#include "DatabaseWorker.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTest>

// The database worker answers in order, so once a request made now is answered, every earlier one
// is, and its asker has acted on it, unless someone asked again meanwhile (a bind follows the read of
// the plate's binding): settled once a probe is answered with no other request made since. False
// when the worker did not answer in time.
inline bool workerSettled(DatabaseWorker *worker, int timeoutMs = 20000)
{
    if (!worker)
        return true;
    QElapsedTimer clock;
    clock.start();
    QObject context;
    for (;;) {
        bool answered = false;
        worker->outboxStats(&context, [&answered](long, const BindingOutboxStats &) { answered = true; });
        const DatabaseWorker::RequestId probe = worker->requestsMade();
        if (!QTest::qWaitFor([&answered] { return answered; }, qMax(1, timeoutMs - int(clock.elapsed()))))
            return false;
        if (worker->requestsMade() == probe)
            return true;
    }
}

#endif // WORKERSETTLE_H
