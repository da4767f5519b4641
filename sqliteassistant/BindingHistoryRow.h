#ifndef BINDINGHISTORYROW_H
#define BINDINGHISTORYROW_H

#include <QMetaType>
#include <QString>

#include "BindingState.h"

// One row of BindingHistory: a binding made at the station and what became of it.
struct BindingHistoryRow
{
    qint64 id = 0;     // 0: no row
    qint64 seq = 0;    // the binding's Seq in the outbox
    QString createdAt; // local time "yyyy-MM-dd hh:mm:ss"
    QString plate;
    QString epc;
    QString state;    // "pending", "sent", "refused", or "cleared" (removed from the outbox unsent)
    QString stateAt;  // when it was sent, refused or cleared; empty while pending
    QString reason;   // the server's or the technician's reason for a refused or cleared row
    int attempts = 0; // times it was sent to the server

    db::BindingState stateKind() const { return db::bindingStateOf(state); }
};

Q_DECLARE_METATYPE(BindingHistoryRow)

#endif // BINDINGHISTORYROW_H
