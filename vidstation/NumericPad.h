#ifndef NUMERICPAD_H
#define NUMERICPAD_H

#include <QList>
#include <QPointer>
#include <QWidget>

class QFont;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace vidstation {

// The touch pad of the settings page's number fields (server address and port): digits, ".",
// "退格", "清空", "下一项" and "确定". It types into the field that has the focus, or the one it
// typed into last, as typing would; its keys never take the focus, so the field keeps its cursor.
class NumericPad : public QWidget
{
    Q_OBJECT

public:
    explicit NumericPad(QWidget *parent = nullptr);

    // The fields it types into, in the order "下一项" goes through them.
    void setFields(const QList<QLineEdit *> &fields);
    // The digit keys this size, in this font (the plate keys'); the four editing keys are as high and
    // two keys wide.
    void setKeys(const QSize &size, int gap, const QFont &font);

    // The key with this label, or null.
    QPushButton *key(const QString &label) const;
    // The field a key types into now.
    QLineEdit *target() const;

signals:
    // "确定" touched.
    void confirmed();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QPushButton *addKey(const QString &label, int row, int column, int columns = 1);
    void type(const QString &text);
    void nextField();

    QGridLayout *m_grid;
    QList<QPushButton *> m_keys;
    QList<QLineEdit *> m_fields;
    QPointer<QLineEdit> m_last;
};

} // namespace vidstation

#endif // NUMERICPAD_H
