#ifndef DATABASEANSWERS_H
#define DATABASEANSWERS_H

#include <QEventLoop>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "DatabaseCheck.h"

// The worker's answers to the requests answered by a callback: plain values, copied to the thread
// that asked. `status` as every operation's (0 done, -1 a statement failed); `cause` the operator's
// words for a failure, empty on success.
namespace db {

// Settings read by key; a key that is not stored has no entry.
struct SettingsRead
{
    long status = -1;
    QHash<QString, QString> values;
    QString cause;

    QString value(const QString &key) const { return values.value(key); }
};

// What a bind of `plate` to `card` would change: the card the plate holds now (empty when none)
// and the plates the card is bound to now, sorted.
struct BindingLookup
{
    long status = -1;
    QString plateCard;
    QStringList cardPlates;
    QString cause;
};

// The station's start on its file: the check, and when it passed the history's pruning and the
// settings.
struct StartReport
{
    std::optional<DatabaseCheck> check;
    bool newerSchema = false;
    int pruned = 0;
    SettingsRead settings;

    bool ok() const { return check && check->ok(); }
};

// For the few places that cannot go on without the answer (the start, a dialog being made):
// `ask(context, done)` makes the request, and the event loop turns until `done` has the answer.
template<typename Answer, typename Ask> Answer awaitAnswer(Ask ask)
{
    Answer answer;
    QEventLoop loop;
    QObject context;
    ask(&context, [&answer, &loop](const Answer &value) {
        answer = value;
        loop.quit();
    });
    loop.exec();
    return answer;
}

} // namespace db

#endif // DATABASEANSWERS_H
