#ifndef BINDINGOUTBOXSTATS_H
#define BINDINGOUTBOXSTATS_H

#include <QMetaType>
#include <QString>

// What the window shows of the outbox.
struct BindingOutboxStats
{
    int pending = 0;
    int refused = 0;
    QString oldestPending; // CreatedAt of the next binding to send; empty when none is pending
    QString lastError;     // of the latest failed or refused attempt; empty when there is none
};

Q_DECLARE_METATYPE(BindingOutboxStats)

#endif // BINDINGOUTBOXSTATS_H
