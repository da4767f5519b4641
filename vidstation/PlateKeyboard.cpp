#include "PlateKeyboard.h"

#include "PlateRule.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QStyle>

namespace {
constexpr int kUpperKeys = 40;   // rows 1 to 4: provinces, or digits and last characters
constexpr int kFirstLetter = 40; // rows 5 to 7: A to Z, then the editing keys
constexpr int kBackspace = 68;
constexpr int kClear = 69;
constexpr int kMinKeySide = 40;

QString keyText(int index, bool firstPosition)
{
    const QString &provinces = PlateRule::provinces();
    const QString &digits = PlateRule::digits();
    const QString &lastCharacters = PlateRule::lastCharacters();
    const QString &letters = PlateRule::letters();

    if (index < kUpperKeys) {
        if (firstPosition)
            return index < provinces.size() ? QString(provinces.at(index)) : QString();
        if (index < digits.size())
            return QString(digits.at(index));
        const int last = index - PlateKeyboard::Columns;
        return last >= 0 && last < lastCharacters.size() ? QString(lastCharacters.at(last)) : QString();
    }
    if (index - kFirstLetter < letters.size())
        return QString(letters.at(index - kFirstLetter));
    if (index == kBackspace)
        return QStringLiteral("退格");
    if (index == kClear)
        return QStringLiteral("清空");
    return QString();
}
} // namespace

PlateKeyboard::PlateKeyboard(QGroupBox *box, QLineEdit *plate, int pageWidth, QObject *parent)
    : QObject(parent)
    , m_Box(box)
    , m_Plate(plate)
{
    // Ten keys fill about three quarters of the page's width; seven rows under the two fields
    // leave the 800 x 600 window room for no more than the smallest height a finger needs.
    const int width = qMax(kMinKeySide, pageWidth * 3 / 4 / Columns - 6);
    const int height = kMinKeySide;
    for (int i = 0; i < KeyCount; ++i) {
        auto *key = box->findChild<QPushButton *>(QStringLiteral("pushButton_%1").arg(i + 1));
        m_Keys.append(key);
        if (!key)
            continue;
        // A key must not take the focus from the plate field, or its cursor would vanish.
        key->setFocusPolicy(Qt::NoFocus);
        key->setProperty("plateKey", true);
        // Sizing the form's buttons already looked up their style rules, without the property.
        // Polishing sets a button's minimum size from the theme's sheet: size after that.
        key->style()->unpolish(key);
        key->ensurePolished();
        key->setFixedSize(width, height);
        // Keys without a character at some position keep their place in the rows.
        QSizePolicy policy = key->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        key->setSizePolicy(policy);
        connect(key, &QPushButton::clicked, this, [this, i] { press(i); });
    }
    connect(plate, &QLineEdit::textChanged, this, &PlateKeyboard::refresh);
    connect(plate, &QLineEdit::cursorPositionChanged, this, &PlateKeyboard::refresh);
    connect(plate, &QLineEdit::selectionChanged, this, &PlateKeyboard::refresh);
    refresh();
}

void PlateKeyboard::toggle()
{
    m_Box->setHidden(!m_Box->isHidden());
    m_Plate->setFocus();
}

void PlateKeyboard::press(int index)
{
    if (index == kBackspace)
        m_Plate->backspace();
    else if (index == kClear)
        m_Plate->clear();
    else
        m_Plate->insert(m_Keys.at(index)->text()); // refused by the field's rule as a keystroke would be
    m_Plate->setFocus();
}

void PlateKeyboard::refresh()
{
    const bool firstPosition = editPosition() == 0;
    for (int i = 0; i < m_Keys.size(); ++i) {
        QPushButton *key = m_Keys.at(i);
        if (!key)
            continue;
        const QString text = keyText(i, firstPosition);
        key->setText(text);
        key->setVisible(!text.isEmpty());
        if (i == kBackspace)
            key->setEnabled(backspaceAccepted());
        else if (i == kClear)
            key->setEnabled(!m_Plate->text().isEmpty());
        else
            key->setEnabled(!text.isEmpty() && accepts(text));
    }
}

bool PlateKeyboard::accepts(const QString &key) const
{
    QString text = m_Plate->text();
    text.replace(editPosition(), m_Plate->selectionLength(), key);
    return text.size() <= m_Plate->maxLength() && PlateRule::fit(text) != PlateRule::Fit::Refused;
}

bool PlateKeyboard::backspaceAccepted() const
{
    QString text = m_Plate->text();
    const int position = editPosition();
    if (m_Plate->hasSelectedText()) {
        text.remove(position, m_Plate->selectionLength());
    } else {
        if (position == 0)
            return false;
        text.remove(position - 1, 1);
    }
    return PlateRule::fit(text) != PlateRule::Fit::Refused;
}

int PlateKeyboard::editPosition() const
{
    return m_Plate->hasSelectedText() ? m_Plate->selectionStart() : m_Plate->cursorPosition();
}
