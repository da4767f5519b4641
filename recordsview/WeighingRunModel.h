#ifndef WEIGHINGRUNMODEL_H
#define WEIGHINGRUNMODEL_H

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

// Weighing runs as rows of the ten columns the record tables give (ECode first), coloured by their
// Time column: red where it reads as a positive number, else (Colours::RedWhenTimedElseGreen)
// green. Columns beyond the tenth are empty.
class WeighingRunModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class Colours { RedWhenTimed, RedWhenTimedElseGreen };

    explicit WeighingRunModel(QObject *parent = nullptr);

    void setRows(const QVector<QStringList> &rows, Colours colours);
    // Columns shown; ten unless set.
    void setColumnCount(int columns);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<QStringList> m_rows;
    Colours m_colours = Colours::RedWhenTimed;
    int m_columns;
};

#endif // WEIGHINGRUNMODEL_H
