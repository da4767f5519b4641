#ifndef FIELDNOTICE_H
#define FIELDNOTICE_H

#include <QString>

class QLabel;
class QLineEdit;

namespace vidstation {

// How long the pages' passing notices last.
struct NoticeTimings
{
    int newCardHighlightMs = 3000; // card field after a new card replaced the shown one
    int confirmationMs = 5000;     // the line saying what the last bind did
};

// The small signs a page puts on its fields: a note at a field's right end, and red text and border
// with the rule while a field's text cannot be used.
namespace FieldNotice {

// A hidden note at the right end of a field, over its free room.
QLabel *addNote(QLineEdit *field, const QString &name, const QString &colour);
// Shows the text in the note (an empty text hides it); the field's text keeps clear of it.
void setNote(QLineEdit *field, QLabel *note, const QString &text);
// The field's text cannot be used as it stands: red, with the hint in the note, until refused is
// called again with an empty hint (the field's text is never touched).
void refuse(QLineEdit *field, QLabel *note, const QString &hint);

} // namespace FieldNotice
} // namespace vidstation

#endif // FIELDNOTICE_H
