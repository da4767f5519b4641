#include "FieldNotice.h"

#include <QFontMetrics>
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
    note->setToolTip(text);
    note->setVisible(!text.isEmpty());
    auto *layout = static_cast<QHBoxLayout *>(field->layout());
    if (text.isEmpty()) {
        field->setTextMargins(0, 0, 0, 0);
        return;
    }
    // Beside the text where both fit; else under it, at the field's lower edge, the text's line
    // lifted above it, so that what was typed stays readable whole (a narrow field, a long rule).
    field->ensurePolished();
    const int noteWidth = note->sizeHint().width() + 14;
    const int textWidth = QFontMetrics(field->font()).horizontalAdvance(field->text()) + 16;
    const bool beside = textWidth + noteWidth <= field->contentsRect().width();
    layout->setContentsMargins(0, 0, 10, 0);
    layout->setAlignment(note, beside ? Qt::AlignVCenter : Qt::AlignBottom);
    if (!beside) {
        const int room = field->contentsRect().width() - 20;
        if (note->sizeHint().width() > room)
            note->setText(QFontMetrics(note->font()).elidedText(text, Qt::ElideRight, room));
    }
    field->setTextMargins(0, 0, beside ? noteWidth : 0, beside ? 0 : note->sizeHint().height());
}

void refuse(QLineEdit *field, QLabel *note, const QString &hint)
{
    field->setStyleSheet(hint.isEmpty() ? QString() : kRefused);
    setNote(field, note, hint);
}

} // namespace FieldNotice
} // namespace vidstation
