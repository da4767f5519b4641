#ifndef BINDINGHISTORYFILTER_H
#define BINDINGHISTORYFILTER_H

#include <QDate>
#include <QString>

// Which history rows a read returns; an empty field does not filter.
struct BindingHistoryFilter
{
    QDate since;   // made on this day or later
    QDate until;   // made on this day or earlier
    QString plate; // exactly this plate
    QString epc;   // exactly this card
};

#endif // BINDINGHISTORYFILTER_H
