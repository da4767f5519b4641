#ifndef LAYOUTCHECK_H
#define LAYOUTCHECK_H

#include <QRect>
#include <QSize>
#include <QStringList>

class QWidget;

// Checks of a shown widget tree for a touch screen. Each returns one line per fault found (empty: all
// is well), naming the widget by its object name, class and text, so a test can print them:
//     const QStringList faults = LayoutCheck::all(&window, QSize(48, 44));
//     QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
namespace LayoutCheck {

// Every visible button under root lies inside root's window and is at least minSize.
QStringList targetsInside(const QWidget *root, const QSize &minSize);
// No two visible targets (buttons, line edits, combo boxes, spin boxes) under root overlap.
QStringList overlappingTargets(const QWidget *root);
// No visible label or button under root has a plain text wider or taller than its room
// (measured with the widget's own font; a wrapping label is measured at its width).
QStringList clippedTexts(const QWidget *root);
// box's frame is centred on window's frame, within tolerance pixels each way; empty when it is.
QString centredOn(const QWidget *box, const QWidget *window, int tolerance = 2);
// The largest rectangle of root (in root's coordinates) that none of its visible contents covers.
// Contents: a field, list or slider; an enabled button, or a disabled one with a text, an icon or
// contents of its own (a list's empty slot is empty room); a label with a text or a picture (also one
// its style sheet gives it); any other widget without visible children that is more than a bare
// QWidget or QFrame or paints something itself. Containers count by what they hold.
QRect largestEmptyRect(const QWidget *root);
// One line when the largest empty rectangle of root is more than maxShare of root's area. Made for
// a top-level window: LayoutCheck::emptyRegions(&dialog) checks the whole dialog.
QStringList emptyRegions(const QWidget *root, qreal maxShare = 0.2);
// The first three together.
QStringList all(const QWidget *root, const QSize &minSize);

// "objectName (Class "text")" for the fault lines.
QString describe(const QWidget *w);

} // namespace LayoutCheck

#endif // LAYOUTCHECK_H
