#ifndef BOXCHECK_H
#define BOXCHECK_H

#include <QColor>
#include <QStringList>

class QWidget;
class frmMessageBox;

// Checks of a shown message box for a touch screen; one line per fault found (empty: all is well).
namespace BoxCheck {

// No mnemonics, the header's word as the window title, a close target of 44 x 44 (times f, the
// window's scale). A question's OK, which changes what is stored, filled with the action colour and
// 24 px (times f) from the plain Cancel, which is the default and drawn with its ring; a box that
// only informs has OK as its default.
QStringList fingerFaults(frmMessageBox *box, qreal f);

// Buttons under root (visible or not) whose text has a keyboard mnemonic ("&&" is a plain "&").
QStringList mnemonics(const QWidget *root);

// How many of the widget's drawn pixels are close to colour.
int pixelsNear(QWidget *w, const QColor &colour);

} // namespace BoxCheck

#endif // BOXCHECK_H
