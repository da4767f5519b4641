#ifndef WEIGHINGRUNTABLE_H
#define WEIGHINGRUNTABLE_H

#include "SelectInfor.h"

class QTableWidget;
class SqliteAssistant;

// The record tables' two fillers of a caller's table widget, on the GUI side of the database: the
// rows come from the database's records store, their texts and colours from WeighingRunModel.
// Status: 0 filled, -1 the statement failed, -2 no widget.
class WeighingRunTable
{
public:
    // The `sumCount` newest weighing runs; a failed statement shows SQLite's text in an error box.
    static long select_ui_WeighingRun(SqliteAssistant &database, QTableWidget *weight, int sumCount);
    // The runs in the filter's time range by operator, newest Time first; a failure says nothing.
    static long SelectInfo_sqliteView(
        SqliteAssistant &database, QTableWidget *weight, SelectInfor &infor, int sumCount);

private:
    WeighingRunTable() = delete;
};

#endif // WEIGHINGRUNTABLE_H
