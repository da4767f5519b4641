#ifndef TOUCHKEYBOARD_H
#define TOUCHKEYBOARD_H

#include <QVector>
#include <QWidget>

class QGridLayout;
class QLineEdit;
class QPushButton;

// On-screen keyboard for a touch panel without a keyboard: digits, letters, every printable ASCII
// symbol, shift, backspace and Enter. It types into the line edit that has the focus in its own
// window; its keys never take the focus, so the field being typed into keeps it. Enter is the field's
// Return key (QLineEdit::returnPressed).
// Keys are at least 48 px high with 6 px gaps in an 800 x 600 window, larger in larger windows, and
// their small letters are drawn at least 16 px high (24 px at 1920 x 1080).
class TouchKeyboard : public QWidget
{
    Q_OBJECT

public:
    explicit TouchKeyboard(QWidget *parent = nullptr);

    // The character key that types c now (with the shift state as it is), or null.
    QPushButton *key(QChar c) const;
    QPushButton *shiftKey() const { return m_shift; }
    QPushButton *backspaceKey() const { return m_backspace; }
    QPushButton *enterKey() const { return m_enter; }
    // The height the keys grow to where the window has room (48 px times the window's scale).
    int keyHeightLimit() const;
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
    void enter();

    QGridLayout *m_grid;
    QVector<CharKey> m_keys;
    QPushButton *m_shift;
    QPushButton *m_backspace;
    QPushButton *m_enter;
};

#endif // TOUCHKEYBOARD_H
