#include "NumericPad.h"

#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace vidstation {

namespace {
const QString kBackspace = QStringLiteral("退格");
const QString kClear = QStringLiteral("清空");
const QString kNext = QStringLiteral("下一项");
const QString kConfirm = QStringLiteral("确定");
const int kEditColumn = 3;
} // namespace

NumericPad::NumericPad(QWidget *parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("numericPad"));
    // As large as its keys, no larger: the keys stay together whatever room the page has.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_grid->setContentsMargins(0, 0, 0, 0);
    // The phone's order: 7 8 9 on top.
    const QString rows[] = {QStringLiteral("789"), QStringLiteral("456"), QStringLiteral("123")};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QString digit(rows[row].at(column));
            connect(addKey(digit, row, column), &QPushButton::clicked, this, [this, digit] { type(digit); });
        }
    }
    connect(addKey(QStringLiteral("0"), 3, 0, 2), &QPushButton::clicked, this,
        [this] { type(QStringLiteral("0")); });
    connect(addKey(QStringLiteral("."), 3, 2), &QPushButton::clicked, this,
        [this] { type(QStringLiteral(".")); });
    connect(addKey(kBackspace, 0, kEditColumn), &QPushButton::clicked, this, [this] {
        if (QLineEdit *field = target())
            field->backspace();
    });
    connect(addKey(kClear, 1, kEditColumn), &QPushButton::clicked, this, [this] {
        if (QLineEdit *field = target())
            field->clear();
    });
    connect(addKey(kNext, 2, kEditColumn), &QPushButton::clicked, this, &NumericPad::nextField);
    QPushButton *confirm = addKey(kConfirm, 3, kEditColumn);
    confirm->setObjectName(QStringLiteral("padKey_confirm"));
    connect(confirm, &QPushButton::clicked, this, &NumericPad::confirmed);
    // Sized from the start: until the page sizes it, no sheet of the page gives its keys other sizes.
    setKeys(QSize(44, 48), 6, font());
}

QPushButton *NumericPad::addKey(const QString &label, int row, int column, int columns)
{
    // Two keys wide: the "0" over two columns, and the editing keys, whose words need the room.
    const int units = column == kEditColumn ? 2 : columns;
    auto *key = new QPushButton(label, this);
    key->setObjectName(QStringLiteral("padKey_%1_%2").arg(row).arg(column));
    key->setAccessibleName(label);
    // The field keeps the focus and its cursor.
    key->setFocusPolicy(Qt::NoFocus);
    key->setAutoDefault(false);
    key->setProperty("padUnits", units);
    m_grid->addWidget(key, row, column, 1, columns);
    m_keys.append(key);
    return key;
}

void NumericPad::setFields(const QList<QLineEdit *> &fields)
{
    for (QLineEdit *field : qAsConst(m_fields))
        field->removeEventFilter(this);
    m_fields = fields;
    for (QLineEdit *field : qAsConst(m_fields))
        field->installEventFilter(this);
    m_last = m_fields.value(0);
}

void NumericPad::setKeys(const QSize &size, int gap, const QFont &font)
{
    m_grid->setSpacing(gap);
    // In the pad's own sheet: the page's sheet for its buttons would otherwise set other sizes on
    // each polish.
    const auto rule = [&size, gap](int units) {
        const int width = size.width() * units + gap * (units - 1);
        return QStringLiteral("QPushButton[padUnits=\"%1\"]{min-width:%2px;max-width:%2px;"
                              "min-height:%3px;max-height:%3px;}")
            .arg(units)
            .arg(width)
            .arg(size.height());
    };
    const QString fontSize = font.pointSizeF() > 0
        ? QString::number(font.pointSizeF(), 'f', 1) + QStringLiteral("pt")
        : QString::number(font.pixelSize()) + QStringLiteral("px");
    setStyleSheet(QStringLiteral("QPushButton{padding:0px;font:%1 \"%2\";}").arg(fontSize, font.family())
        + rule(1) + rule(2));
}

QPushButton *NumericPad::key(const QString &label) const
{
    for (QPushButton *key : m_keys) {
        if (key->text() == label)
            return key;
    }
    return nullptr;
}

QLineEdit *NumericPad::target() const
{
    auto *focused = qobject_cast<QLineEdit *>(window()->focusWidget());
    if (focused && m_fields.contains(focused))
        return focused;
    return m_last;
}

bool NumericPad::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::FocusIn) {
        if (auto *field = qobject_cast<QLineEdit *>(watched))
            m_last = field;
    }
    return QWidget::eventFilter(watched, e);
}

void NumericPad::type(const QString &text)
{
    if (QLineEdit *field = target())
        field->insert(text);
}

void NumericPad::nextField()
{
    if (m_fields.isEmpty())
        return;
    const int at = m_fields.indexOf(target());
    QLineEdit *next = m_fields.at((at + 1) % m_fields.size());
    m_last = next;
    next->setFocus(Qt::OtherFocusReason);
    next->end(false);
}

} // namespace vidstation
