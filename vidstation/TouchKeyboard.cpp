#include "TouchKeyboard.h"

#include "IconHelper.h"
#include "myhelper.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {
const int Columns = 10;
// Sizes in an 800 x 600 window.
const int KeyHeight = 48;
const int KeyWidth = 40;
const int Gap = 6;
// The label's font, and the height of a small letter as drawn (digits and capitals are higher).
const int KeyTextPixels = 20;
const int LetterPixels = 16;
} // namespace

TouchKeyboard::TouchKeyboard(QWidget *parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
    , m_shift(nullptr)
    , m_backspace(nullptr)
    , m_enter(nullptr)
{
    setObjectName(QStringLiteral("TouchKeyboard"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    // Never taller than its keys allow: room beyond that stays with the window, not between the rows.
    m_grid->setSizeConstraint(QLayout::SetMinAndMaxSize);

    const QString digits = QStringLiteral("1234567890");
    const QString digitsShifted = QStringLiteral("!@#$%^&*()");
    for (int i = 0; i < Columns; ++i)
        addCharKey(0, i, digits.at(i), digitsShifted.at(i));
    const QString rows[] = {
        QStringLiteral("qwertyuiop"), QStringLiteral("asdfghjkl"), QStringLiteral("zxcvbnm")};
    for (int i = 0; i < rows[0].size(); ++i)
        addCharKey(1, i, rows[0].at(i), rows[0].at(i).toUpper());
    for (int i = 0; i < rows[1].size(); ++i)
        addCharKey(2, i, rows[1].at(i), rows[1].at(i).toUpper());
    for (int i = 0; i < rows[2].size(); ++i)
        addCharKey(3, i + 1, rows[2].at(i), rows[2].at(i).toUpper());
    addCharKey(3, 8, QLatin1Char('.'), QLatin1Char(','));
    // With the row of digits these cover every printable ASCII symbol a password may hold.
    const QString symbols = QStringLiteral("-_=+[]{}\\|");
    const QString symbolsShifted = QStringLiteral("~`;:'\"<>?/");
    for (int i = 0; i < Columns; ++i)
        addCharKey(4, i, symbols.at(i), symbolsShifted.at(i));

    m_backspace = makeKey();
    m_backspace->setObjectName(QStringLiteral("key_Backspace"));
    m_backspace->setAccessibleName(QStringLiteral("退格"));
    m_backspace->setAutoRepeat(true);
    IconHelper::Instance()->SetIcon(m_backspace, QChar(0xf177), 12); // long arrow left
    m_grid->addWidget(m_backspace, 3, 9);
    connect(m_backspace, &QPushButton::clicked, this, &TouchKeyboard::erase);

    // At the end of the middle row of letters, as on a keyboard.
    m_enter = makeKey();
    m_enter->setObjectName(QStringLiteral("key_Enter"));
    m_enter->setAccessibleName(QStringLiteral("回车"));
    m_enter->setText(QStringLiteral("回车"));
    m_grid->addWidget(m_enter, 2, 9);
    connect(m_enter, &QPushButton::clicked, this, &TouchKeyboard::enter);

    m_shift = makeKey();
    m_shift->setObjectName(QStringLiteral("key_Shift"));
    m_shift->setAccessibleName(QStringLiteral("大写"));
    m_shift->setCheckable(true);
    IconHelper::Instance()->SetIcon(m_shift, QChar(0xf062), 12); // arrow up
    m_grid->addWidget(m_shift, 3, 0);
    connect(m_shift, &QPushButton::toggled, this, [this] { relabel(); });

    relabel();
    rescale();
}

QPushButton *TouchKeyboard::makeKey()
{
    auto *b = new QPushButton(this);
    b->setFocusPolicy(Qt::NoFocus);
    b->setProperty("touchKey", true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return b;
}

void TouchKeyboard::addCharKey(int row, int column, QChar normal, QChar shifted)
{
    QPushButton *b = makeKey();
    b->setObjectName(QStringLiteral("key_%1_%2").arg(row).arg(column));
    m_keys.append({b, normal, shifted});
    m_grid->addWidget(b, row, column);
    const int index = m_keys.size() - 1;
    connect(b, &QPushButton::clicked, this, [this, index] {
        const CharKey &k = m_keys.at(index);
        typeChar(isShifted() ? k.shifted : k.normal);
    });
}

QPushButton *TouchKeyboard::key(QChar c) const
{
    for (const CharKey &k : m_keys)
        if ((isShifted() ? k.shifted : k.normal) == c)
            return k.button;
    return nullptr;
}

bool TouchKeyboard::isShifted() const
{
    return m_shift && m_shift->isChecked();
}

void TouchKeyboard::setShifted(bool on)
{
    m_shift->setChecked(on);
}

void TouchKeyboard::relabel()
{
    for (const CharKey &k : m_keys) {
        const QChar c = isShifted() ? k.shifted : k.normal;
        // "&" alone would be taken as a mnemonic and not shown.
        k.button->setText(c == QLatin1Char('&') ? QStringLiteral("&&") : QString(c));
        k.button->setAccessibleName(QString(c));
    }
}

int TouchKeyboard::keyHeightLimit() const
{
    // Never below the keys' own minimum, which the sheet gives them without their border.
    QPushButton *key = m_keys.first().button;
    key->ensurePolished();
    return std::max(qRound(KeyHeight * myHelper::UiScale(window())), key->minimumHeight());
}

void TouchKeyboard::rescale()
{
    // At least as large as the plate keys, so that both keyboards are alike on one screen and the
    // login's fits a 768-pixel panel; where the window has room, the keys take it up to the window's
    // own scale, and their letters grow with them.
    const qreal scale = myHelper::PageScale(window());
    const qreal windowScale = myHelper::UiScale(window());
    const int gap = qRound(Gap * scale);
    m_grid->setHorizontalSpacing(gap);
    m_grid->setVerticalSpacing(gap);
    // Light strokes of a thin font vanish on a bright key: the label's size is that of its letters
    // as drawn, in the key's own font, never lighter than normal.
    QFont label = m_keys.first().button->font();
    label.setWeight(QFont::Normal);
    const int letter = qRound(LetterPixels * (1 + (windowScale - 1) * 0.625));
    const int pixels = myHelper::pixelSizeForDrawnHeight(
        label, QStringLiteral("x"), letter, qRound(KeyTextPixels * scale), 4 * letter);
    // In the keyboard's own sheet, so the theme's smaller minimum height of buttons does not win on polish.
    const QString sheet =
        QStringLiteral("QPushButton[touchKey=\"true\"]{padding:0px;min-width:%1px;min-height:%2px;"
                       "font-size:%3px;font-weight:normal;}")
            .arg(qRound(KeyWidth * scale))
            .arg(qRound(KeyHeight * scale))
            .arg(pixels);
    // The whole key's height (a sheet's would be that of its contents, without the border).
    const int highest = keyHeightLimit();
    for (QPushButton *key : findChildren<QPushButton *>())
        key->setMaximumHeight(highest);
    // Measured in the font the window's sheet gives the keys: made anew when that may have changed,
    // set only when it differs (setting a sheet lays the keys out again).
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void TouchKeyboard::resizeEvent(QResizeEvent *e)
{
    rescale();
    QWidget::resizeEvent(e);
}

void TouchKeyboard::showEvent(QShowEvent *e)
{
    rescale();
    QWidget::showEvent(e);
}

QLineEdit *TouchKeyboard::target() const
{
    // The window's focus widget, active or not: a touch on a key does not move the focus.
    auto *edit = qobject_cast<QLineEdit *>(window()->focusWidget());
    if (!edit || !edit->isEnabled() || edit->isReadOnly())
        return nullptr;
    return edit;
}

void TouchKeyboard::typeChar(QChar c)
{
    QLineEdit *edit = target();
    if (!edit)
        return;
    edit->insert(QString(c));
    emit keyTyped();
}

void TouchKeyboard::enter()
{
    QLineEdit *edit = target();
    if (!edit)
        return;
    // As the Return key of a keyboard: the field tells its window (QLineEdit::returnPressed).
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(edit, &press);
    QCoreApplication::sendEvent(edit, &release);
}

void TouchKeyboard::erase()
{
    QLineEdit *edit = target();
    if (!edit)
        return;
    edit->backspace();
    emit keyTyped();
}
