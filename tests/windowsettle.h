#ifndef WINDOWSETTLE_H
#define WINDOWSETTLE_H

#include "Bridge.h"
#include "DatabaseWorker.h"
#include "MainWindow.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QSignalSpy>

// The window hands its binds and settings saves to the database worker and acts on the answer. The
// worker answers in order, so once a request made now is answered, every earlier one is, and the
// window has acted on it. False when the worker did not answer in time.
inline bool windowSettled(MainWindow *window, int timeoutMs = 20000)
{
    DatabaseWorker *worker = window && window->bridge() ? window->bridge()->databaseWorker() : nullptr;
    if (!worker)
        return true;
    QSignalSpy answered(worker, &DatabaseWorker::SendOutboxStats);
    const quint64 id = worker->outboxStats();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        for (const QList<QVariant> &answer : answered) {
            if (answer.at(0).toULongLong() == id)
                return true;
        }
        if (clock.elapsed() > timeoutMs)
            return false;
        answered.wait(qMax<int>(1, timeoutMs - int(clock.elapsed())));
    }
}

// Clicks a button of the window and waits until what the click asked of the database is answered.
inline bool clickSettled(QAbstractButton *button, int timeoutMs = 20000)
{
    button->click();
    return windowSettled(qobject_cast<MainWindow *>(button->window()), timeoutMs);
}

#endif // WINDOWSETTLE_H
