#ifndef SELECTINFOR_H
#define SELECTINFOR_H

#include <QByteArray>

// Filter of the weighing-run search; the texts are UTF-8.
struct SelectInfor
{
    QByteArray startTime; // lower bound of Time, inclusive
    QByteArray stopTime;  // upper bound of Time, inclusive
    QByteArray plateNum;
    int overPer = 0;
    float startWeight = 0;
    float stopWeight = 0;
    QByteArray remark;
    QByteArray Operator; // LIKE pattern, wildcards supplied by the caller
};

#endif // SELECTINFOR_H
