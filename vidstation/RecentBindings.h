#ifndef RECENTBINDINGS_H
#define RECENTBINDINGS_H

#include "BindingHistoryRow.h"
#include "RecentBindingsModel.h"

#include <QDate>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QVector>

class QLabel;
class QPushButton;

// The last bindings made at the station, newest first, one row each: when, plate, card and what became
// of it ("待发送" with the attempts so far, "已发送 14:03:27", "被拒绝：reason"). It shows the rows of its
// model (one of its own unless setModel gives another) and reads nothing itself. A refused row is a button: touching it asks for a
// resend through refusedRowTouched. In a narrow column the time is left out. Rows are at least 40 px high (44 px in an 800 x 600 window, growing
// with the window), and the list keeps the height of its rows shown whether they hold bindings or not,
// so nothing on the page moves as bindings come.
class RecentBindings : public QFrame
{
    Q_OBJECT

public:
    static constexpr int MaxRows = 10;
    static constexpr int RowPixels = 44;

    explicit RecentBindings(QWidget *parent = nullptr);

    // The model shown; it stays its owner's. The rows are drawn anew as it announces changes.
    void setModel(station::RecentBindingsModel *model);
    station::RecentBindingsModel *model() const { return m_Model; }
    // The model's rows replaced: the latest bindings, newest first; those beyond MaxRows are ignored.
    void setRows(const QVector<BindingHistoryRow> &rows);
    QVector<BindingHistoryRow> rows() const { return m_Rows; }

    // How many rows are shown (1 to MaxRows); the others are kept but not shown.
    void setVisibleRows(int count);
    int visibleRows() const { return m_Visible; }

    // The width a row needs for every column; the narrowest that still shows the plate, the card and
    // the state's word (without the time). Both for the window's size of the moment.
    int fullWidth() const { return m_FullWidth; }
    int compactWidth() const { return m_CompactWidth; }
    // Rows as high as `height` holds with the rows shown (the title above them), between their own
    // height for the window and maxRowHeight; 0 gives them back their own height.
    void fitRowsInto(int height, int maxRowHeight);

    // A row shown waits for the server.
    bool hasPending() const;

    // The words of the state column for a history row; a time stamp as it says it ("14:03:27" today,
    // "12-20 14:03" another day).
    static QString stateText(const BindingHistoryRow &row);
    static QString timeText(const QString &stamp);

signals:
    // A refused row was touched.
    void refusedRowTouched(qint64 seq, const QString &plate, const QString &card);
    // The number of rows shown changed (setVisibleRows).
    void visibleRowsChanged(int count);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    struct Row
    {
        QPushButton *button;
        QLabel *time;
        QLabel *plate;
        QLabel *card;
        QLabel *state;
        QLabel *icon;
        QLabel *resend;
    };

    // The model's rows taken over: only a row that changed is drawn anew.
    void showModelRows();
    void fill(int index);
    void rescale();
    void fitColumns(bool force);
    void applyRowHeight();

    QPointer<station::RecentBindingsModel> m_Model;
    QLabel *m_Title;
    QVector<Row> m_RowWidgets;
    QVector<BindingHistoryRow> m_Rows;
    QDate m_FilledOn;
    int m_Visible = MaxRows;
    qreal m_Scale = 0;
    // The width a row needs for every column; a narrower list leaves out the time and shortens the
    // state to its word.
    int m_FullWidth = 0;
    int m_CompactWidth = 0;
    // Set by fitRowsInto, else 0: the rows' own height for the window.
    int m_FittedRowHeight = 0;
    int m_ShortStateWidth = 0;
    int m_LongStateWidth = 0;
    bool m_Compact = false;
};

#endif // RECENTBINDINGS_H
