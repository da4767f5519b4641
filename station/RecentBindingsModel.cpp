/*
 * setRows() replaces the rows and tells the views what changed, and data() then turns the stored
 * fields into text on request. Since the time text depends on the current day, m_toldOn keeps the
 * date on which the views were last told. sameRow() decides which rows are announced when the
 * number of rows stays the same.
 */
#include "RecentBindingsModel.h"

#include "HistoryStore.h"

#include <QDateTime>

namespace station {

RecentBindingsModel::RecentBindingsModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

bool RecentBindingsModel::sameRow(const BindingHistoryRow &a, const BindingHistoryRow &b)
{
    // A field that data() shows must be compared here, or a change in it would never reach the
    // views. stateAt, reason and attempts count because stateText() uses them.
    return a.id == b.id && a.seq == b.seq && a.createdAt == b.createdAt && a.plate == b.plate
        && a.epc == b.epc && a.state == b.state && a.stateAt == b.stateAt && a.reason == b.reason
        && a.attempts == b.attempts;
}

void RecentBindingsModel::setRows(const QVector<BindingHistoryRow> &rows)
{
    const QVector<BindingHistoryRow> next = rows.mid(0, MaxRows);
    // Once the list is full, a new binding keeps the size at MaxRows and shifts the others down,
    // so it is announced as changed rows, not as a reset.
    if (next.size() != m_rows.size()) {
        beginResetModel();
        m_toldOn = QDate::currentDate();
        m_rows = next;
        endResetModel();
        return;
    }
    // The time column says today's time or another day's date: on a new day every row changed.
    const bool newDay = m_toldOn != QDate::currentDate();
    m_toldOn = QDate::currentDate();
    const QVector<BindingHistoryRow> before = m_rows;
    // The new rows are in place before any dataChanged(), because a view may call data() while the
    // signal is being delivered.
    m_rows = next;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (newDay || !sameRow(before.at(i), m_rows.at(i)))
            emit dataChanged(index(i, 0), index(i, ColumnCount - 1));
    }
}

int RecentBindingsModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : m_rows.size();
}

int RecentBindingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RecentBindingsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const BindingHistoryRow &row = m_rows.at(index.row());
    // The two own roles answer the same in every column; only the display role goes on to the
    // choice by column.
    switch (role) {
    case SeqRole: return row.seq;
    case StoredStateRole: return row.state;
    case Qt::DisplayRole: break;
    default: return QVariant();
    }
    switch (index.column()) {
    case TimeColumn: return timeText(row.createdAt);
    case PlateColumn: return row.plate;
    case CardColumn: return row.epc;
    case StateColumn: return stateText(row);
    default: return QVariant();
    }
}

QVariant RecentBindingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case TimeColumn: return QStringLiteral("时间");
    case PlateColumn: return QStringLiteral("车牌号");
    case CardColumn: return QStringLiteral("卡号");
    case StateColumn: return QStringLiteral("状态");
    default: return QVariant();
    }
}

QString RecentBindingsModel::timeText(const QString &stamp)
{
    const QDateTime at = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A stamp in another format, or an empty one, is shown as stored.
    if (!at.isValid())
        return stamp;
    // An earlier day's binding says which day.
    return at.toString(
        at.date() == QDate::currentDate() ? QStringLiteral("hh:mm:ss") : QStringLiteral("MM-dd hh:mm"));
}

QString RecentBindingsModel::stateText(const BindingHistoryRow &row)
{
    const QString word = HistoryStore::stateWord(row.state);
    // A pending row with 2 attempts gets "（已试 2 次）" after its word; with 0 attempts the word
    // stands alone.
    if (row.stateKind() == db::BindingState::Pending && row.attempts > 0)
        return word + QStringLiteral("（已试 %1 次）").arg(row.attempts);
    if (row.stateKind() == db::BindingState::Sent)
        return word + QLatin1Char(' ') + timeText(row.stateAt);
    // The station's own note of a refusal would only say the word again.
    if (row.stateKind() == db::BindingState::Refused && !row.reason.isEmpty()
        && row.reason != db::stationRefusalReason())
        return word + QStringLiteral("：") + row.reason;
    // Reached by a pending row not yet tried, and by a refusal without a reason or with only the
    // station's own.
    return word;
}

} // namespace station
