#ifndef TOUCHKEYBOARD_H
#define TOUCHKEYBOARD_H

#include <QVector>
#include <QWidget>

class QGridLayout;
class QLineEdit;
class QPushButton;

// On-screen keyboard for a touch panel without a keyboard: digits, letters, every printable ASCII
// symbol, shift and backspace. It types into the line edit that has the focus in its own window;
// its keys never take the focus, so the field being typed into keeps it.
// Keys are at least 48 px high with 6 px gaps in an 800 x 600 window, larger in larger windows.
class TouchKeyboard : public QWidget
{
    Q_OBJECT

public:
    explicit TouchKeyboard(QWidget *parent = nullptr);

    // The character key that types c now (with the shift state as it is), or null.
    QPushButton *key(QChar c) const;
    QPushButton *shiftKey() const { return m_shift; }
    QPushButton *backspaceKey() const { return m_backspace; }
    bool isShifted() const;
    void setShifted(bool on);

signals:
    // After a key changed the field (typed a character or erased one).
    void keyTyped();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    struct CharKey
    {
        QPushButton *button;
        QChar normal;
        QChar shifted;
    };

    QPushButton *makeKey();
    void addCharKey(int row, int column, QChar normal, QChar shifted);
    void relabel();
    void rescale();
    QLineEdit *target() const;
    void typeChar(QChar c);
    void erase();

    QGridLayout *m_grid;
    QVector<CharKey> m_keys;
    QPushButton *m_shift;
    QPushButton *m_backspace;
    qreal m_scale;
};

#endif // TOUCHKEYBOARD_H
