#ifndef PLATEKEYBOARD_H
#define PLATEKEYBOARD_H

#include <QList>
#include <QObject>
#include <QString>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QSize;

// The touch keyboard of the plate field, made of the 70 buttons "pushButton_1" ... "pushButton_70"
// of a box, ten to a row. The upper four rows follow the edit position: the provinces for the
// first character, the digits and 挂学警港澳 for the others; the letters and the editing keys
// below never move. A key edits the field at its cursor as typing would, so the field's plate rule
// decides, and a key it would refuse is shown disabled.
class PlateKeyboard : public QObject
{
    Q_OBJECT

public:
    static constexpr int KeyCount = 70;
    static constexpr int Columns = 10;

    // Keys are sized to fill about three quarters of pageWidth, never under 40 x 40 pixels.
    PlateKeyboard(QGroupBox *box, QLineEdit *plate, int pageWidth, QObject *parent = nullptr);

    // Shows or hides the box; the plate field keeps the focus so that its cursor stays visible.
    void toggle();
    // Every key this size; the window sets it for its own size.
    void setKeySize(const QSize &size);

private:
    void press(int index);
    void refresh();
    bool accepts(const QString &key) const;
    bool backspaceAccepted() const;
    int editPosition() const;

    QGroupBox *m_Box;
    QLineEdit *m_Plate;
    QList<QPushButton *> m_Keys;
};

#endif // PLATEKEYBOARD_H
