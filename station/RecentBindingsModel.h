#ifndef RECENTBINDINGSMODEL_H
#define RECENTBINDINGSMODEL_H

#include "BindingHistoryRow.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QVector>

namespace station {

// The last bindings made at the station, newest first, as the database worker's history reads
// answered them: one row each, with when, plate, card and the state's words. Told by setRows; it
// reads nothing itself. A row that stays as it was is not announced again, unless the day changed.
class RecentBindingsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int MaxRows = 10;
    enum Column { TimeColumn, PlateColumn, CardColumn, StateColumn, ColumnCount };
    // The binding's Seq, and its state as stored ("pending", "sent", …), in every column.
    enum Role { SeqRole = Qt::UserRole, StoredStateRole };

    explicit RecentBindingsModel(QObject *parent = nullptr);

    // The latest bindings, newest first; those beyond MaxRows are ignored. A change in the number of
    // rows resets the model; otherwise only the rows that changed are announced (dataChanged).
    void setRows(const QVector<BindingHistoryRow> &rows);
    const QVector<BindingHistoryRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The words of the state column for a history row; a time stamp as it says it ("14:03:27" today,
    // "12-20 14:03" another day).
    static QString stateText(const BindingHistoryRow &row);
    static QString timeText(const QString &stamp);
    static bool sameRow(const BindingHistoryRow &a, const BindingHistoryRow &b);

private:
    QVector<BindingHistoryRow> m_rows;
    QDate m_toldOn;
};

} // namespace station

#endif // RECENTBINDINGSMODEL_H
