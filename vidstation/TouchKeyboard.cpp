#include "TouchKeyboard.h"

#include "IconHelper.h"
#include "myhelper.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {
const int Columns = 10;
// Sizes in an 800 x 600 window.
const int KeyHeight = 48;
const int KeyWidth = 40;
const int Gap = 6;
const int KeyTextPixels = 20;
} // namespace

TouchKeyboard::TouchKeyboard(QWidget *parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
    , m_shift(nullptr)
    , m_backspace(nullptr)
    , m_scale(0)
{
    setObjectName(QStringLiteral("TouchKeyboard"));
    m_grid->setContentsMargins(0, 0, 0, 0);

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
    addCharKey(3, 8, QLatin1Char(','), QLatin1Char(','));
    addCharKey(3, 9, QLatin1Char('.'), QLatin1Char('.'));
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
    m_grid->addWidget(m_backspace, 2, 9);
    connect(m_backspace, &QPushButton::clicked, this, &TouchKeyboard::erase);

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

void TouchKeyboard::rescale()
{
    // Grows with the window as the plate keys do, so that both keyboards are alike on one screen
    // and the login's fits a 768-pixel panel with its logo.
    const qreal scale = myHelper::PageScale(window());
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    const int gap = qRound(Gap * scale);
    m_grid->setHorizontalSpacing(gap);
    m_grid->setVerticalSpacing(gap);
    // In the keyboard's own sheet, so the theme's smaller minimum height of buttons does not win on polish.
    setStyleSheet(QStringLiteral("QPushButton[touchKey=\"true\"]{padding:0px;min-width:%1px;min-height:%2px;"
                                 "font-size:%3px;}")
                      .arg(qRound(KeyWidth * scale))
                      .arg(qRound(KeyHeight * scale))
                      .arg(qRound(KeyTextPixels * scale)));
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

void TouchKeyboard::erase()
{
    QLineEdit *edit = target();
    if (!edit)
        return;
    edit->backspace();
    emit keyTyped();
}
