#ifndef BINDINGOUTBOXROW_H
#define BINDINGOUTBOXROW_H

#include <QMetaType>
#include <QString>

// One row of BindingOutbox: a binding saved at the station and not yet taken by the server.
struct BindingOutboxRow
{
    qint64 seq = 0; // 0: no row
    QString plate;
    QString epc;
    QString createdAt; // local time "yyyy-MM-dd hh:mm:ss"
    int attempts = 0;
    QString lastTry; // empty until the first failed attempt
    QString state;   // "pending" or "refused"
    QString lastError;
};

Q_DECLARE_METATYPE(BindingOutboxRow)

#endif // BINDINGOUTBOXROW_H
