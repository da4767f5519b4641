/*
 * Reads weighing runs from the records store and copies them into a caller's table widget. Both
 * entry points check the widget, query into a local list and hand that to fill, which asks a
 * temporary model for each cell's text and colour. The widget is touched only after the read has
 * succeeded, so a failure leaves its old rows standing.
 */
#include "WeighingRunTable.h"

#include <QBrush>
#include <QTableWidget>

#include "SqliteAssistant.h"
#include "WeighingRunModel.h"

namespace {
// The widget takes the model's rows as items it owns.
void fill(QTableWidget *weight, const QVector<QStringList> &rows, WeighingRunModel::Colours colours)
{
    WeighingRunModel model;
    // The widget's columns must be set up before the call: with 12 of them each row gets 12 cells,
    // the last two empty.
    model.setColumnCount(weight->columnCount());
    model.setRows(rows, colours);
    weight->setRowCount(model.rowCount());
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < model.columnCount(); ++c) {
            const QModelIndex index = model.index(r, c);
            auto *item = new QTableWidgetItem(model.data(index).toString());
            const QVariant foreground = model.data(index, Qt::ForegroundRole);
            // A run the model gives no colour keeps the widget's default.
            if (foreground.isValid())
                item->setForeground(foreground.value<QBrush>());
            weight->setItem(r, c, item);
        }
    }
}
} // namespace

long WeighingRunTable::select_ui_WeighingRun(SqliteAssistant &database, QTableWidget *weight, int sumCount)
{
    if (!weight)
        return -2;
    QVector<QStringList> rows;
    if (database.records().latestWeighingRuns(sumCount, rows) != db::RecordsStore::Result::Done)
        return -1;
    fill(weight, rows, WeighingRunModel::Colours::RedWhenTimed);
    return 0;
}

long WeighingRunTable::SelectInfo_sqliteView(
    SqliteAssistant &database, QTableWidget *weight, SelectInfor &infor, int sumCount)
{
    if (!weight)
        return -2;
    QVector<QStringList> rows;
    if (database.records().weighingRunsBetween(infor, sumCount, rows) != db::RecordsStore::Result::Done)
        return -1;
    fill(weight, rows, WeighingRunModel::Colours::RedWhenTimedElseGreen);
    return 0;
}
