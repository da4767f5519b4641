#include "WeighingRunModel.h"

#include <QBrush>
#include <QColor>

#include <cmath>

#include "RecordsStore.h"

namespace {
bool timed(const QStringList &row)
{
    bool ok = false;
    const double number = row.value(db::RecordsStore::TimeColumn).toDouble(&ok);
    return ok && std::isfinite(number) && number > 0;
}
} // namespace

WeighingRunModel::WeighingRunModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_columns(db::RecordsStore::weighingRunColumns().size())
{ }

void WeighingRunModel::setRows(const QVector<QStringList> &rows, Colours colours)
{
    beginResetModel();
    m_rows = rows;
    m_colours = colours;
    endResetModel();
}

void WeighingRunModel::setColumnCount(int columns)
{
    beginResetModel();
    m_columns = qMax(columns, 0);
    endResetModel();
}

int WeighingRunModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int WeighingRunModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant WeighingRunModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns)
        return QVariant();
    const QStringList &row = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return row.value(index.column());
    if (role == Qt::ForegroundRole) {
        if (timed(row))
            return QBrush(QColor(255, 0, 0));
        if (m_colours == Colours::RedWhenTimedElseGreen)
            return QBrush(QColor(0, 255, 0));
    }
    return QVariant();
}

QVariant WeighingRunModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return db::RecordsStore::weighingRunColumns().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
