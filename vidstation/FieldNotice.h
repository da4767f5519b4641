#ifndef FIELDNOTICE_H
#define FIELDNOTICE_H

#include <QString>

class QLabel;
class QLineEdit;

namespace vidstation {

// How long the pages' passing notices last.
struct NoticeTimings
{
    int refusedBorderMs = 1000;    // red border of a field that refused a keystroke
    int newCardHighlightMs = 3000; // card field after a new card replaced the shown one
    int confirmationMs = 5000;     // the line saying what the last bind did
};

// The small signs a page puts on its fields: a note at a field's right end and a red border for a
// keystroke the field's rule refused.
namespace FieldNotice {

// A hidden note at the right end of a field, over its free room.
QLabel *addNote(QLineEdit *field, const QString &name, const QString &colour);
// Shows the text in the note (an empty text hides it); the field's text keeps clear of it.
void setNote(QLineEdit *field, QLabel *note, const QString &text);
// The field's border turns red for a moment.
void flashRefused(QLineEdit *field, int ms);

} // namespace FieldNotice
} // namespace vidstation

#endif // FIELDNOTICE_H
