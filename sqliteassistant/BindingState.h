#ifndef BINDINGSTATE_H
#define BINDINGSTATE_H

#include <QString>

namespace db {

// What became of a binding, in the outbox and in the history. The words the tables store and the
// office's words for them are kept here alone.
enum class BindingState {
    Pending, // waits in the outbox
    Sent,    // taken by the server
    Refused, // refused by the server, kept in the outbox until requeued
    Cleared, // removed from the outbox unsent (a technician's clear)
    Unknown, // a word this program does not know
};

// The state a stored word stands for.
BindingState bindingStateOf(const QString &stored);
// The word the tables store: "pending", "sent", "refused", "cleared"; empty for Unknown.
QString storedWord(BindingState state);
// The office's word: 待发送, 已发送, 被拒绝, 已清除; empty for Unknown.
QString officeWord(BindingState state);
// The reason the station stores with a refusal: the server's reply carries none of its own.
QString stationRefusalReason();

} // namespace db

#endif // BINDINGSTATE_H
