#include "FieldNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace vidstation {
namespace FieldNotice {

namespace {
// One pixel of padding less for the thicker border: the field keeps its size.
const QString kRefused =
    QStringLiteral("QLineEdit { border: 2px solid rgb(255, 0, 0); padding: 1px; color: rgb(220, 0, 0); }");
} // namespace

QLabel *addNote(QLineEdit *field, const QString &name, const QString &colour)
{
    auto *note = new QLabel(field);
    note->setObjectName(name);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->setStyleSheet(
        QStringLiteral("QLabel { font-size: 11pt; color: %1; background: transparent; }").arg(colour));
    auto *layout = new QHBoxLayout(field);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->addStretch();
    layout->addWidget(note);
    note->hide();
    return note;
}

void setNote(QLineEdit *field, QLabel *note, const QString &text)
{
    note->setText(text);
    note->setVisible(!text.isEmpty());
    field->setTextMargins(0, 0, text.isEmpty() ? 0 : note->sizeHint().width() + 14, 0);
}

void refuse(QLineEdit *field, QLabel *note, const QString &hint)
{
    setNote(field, note, hint);
    field->setStyleSheet(hint.isEmpty() ? QString() : kRefused);
}

} // namespace FieldNotice
} // namespace vidstation
