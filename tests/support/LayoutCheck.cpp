/*
 * Measures a laid-out widget tree and turns each breach of a layout rule into a line of text. The
 * three checks that all() joins walk the same list of visible widgets. The two on targets map
 * rectangles into window coordinates, so that widgets with different parents can be compared,
 * while the text check sets a font measurement against the room inside the widget. Nothing is kept
 * between calls. The tree must be shown beforehand, because hidden widgets are passed over and a
 * hidden tree would yield no faults.
 */
#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QWidget>

namespace {

bool shown(const QWidget *w)
{
    // isVisible() needs every ancestor up to the window shown as well; a widget squeezed to zero
    // width or height is passed over too.
    return w->isVisible() && !w->size().isEmpty();
}

bool isTarget(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w)
        || qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

// A combo box's or spin box's own line edit is part of it, not a target of its own.
bool insideTarget(const QWidget *w, const QWidget *root)
{
    // The walk takes in root itself and ends at root's parent, so the line edit of a spin box is
    // recognised even when that spin box is root. With a root that has no parent, the null test
    // ends it.
    for (const QWidget *p = w->parentWidget(); p && p != root->parentWidget(); p = p->parentWidget())
        if (isTarget(p))
            return true;
    return false;
}

QRect inWindow(const QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

QList<const QWidget *> visibleWidgets(const QWidget *root)
{
    QList<const QWidget *> out;
    // findChildren() returns descendants only, so root is added by hand.
    if (shown(root))
        out << root;
    const QList<QWidget *> children = root->findChildren<QWidget *>();
    for (const QWidget *w : children) {
        // A child that is a window of its own is not laid out within root's window, so its
        // rectangle has no place in these checks.
        if (!shown(w) || w->isWindow())
            continue;
        out << w;
    }
    return out;
}

QString plain(QString text)
{
    // A mnemonic's "&" takes no room; "&&" shows one.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    // The doubled ampersands are already parked as \x01, otherwise this removal would take them
    // too: "A && &B" becomes "A \x01 &B", then "A \x01 B", and at last "A & B".
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

} // namespace

namespace LayoutCheck {

QString describe(const QWidget *w)
{
    QString text;
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        text = b->text();
    else if (const auto *l = qobject_cast<const QLabel *>(w))
        text = l->text();
    else if (const auto *e = qobject_cast<const QLineEdit *>(w))
        text = e->text().isEmpty() ? e->placeholderText() : e->text();
    // One arg() call with three strings replaces all the places in a single pass, so a "%1" inside
    // the widget's own text is not filled in by mistake.
    return QStringLiteral("%1 (%2 \"%3\")")
        .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()), text.left(40));
}

QStringList targetsInside(const QWidget *root, const QSize &minSize)
{
    QStringList faults;
    // rect() starts at 0,0, the same origin that inWindow() maps to.
    const QRect window = root->window()->rect();
    for (const QWidget *w : visibleWidgets(root)) {
        if (!qobject_cast<const QAbstractButton *>(w))
            continue;
        const QRect r = inWindow(w);
        // Touching the edge still counts as inside: a 100x50 button at 700,430 just fits an
        // 800x480 window, and at 701,430 it is a fault.
        if (!window.contains(r))
            faults << QStringLiteral("%1 at %2,%3 %4x%5 outside the window %6x%7")
                          .arg(describe(w))
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height())
                          .arg(window.width())
                          .arg(window.height());
        // Tested apart from the position, so one button can give two lines.
        if (r.width() < minSize.width() || r.height() < minSize.height())
            faults << QStringLiteral("%1 is %2x%3, smaller than %4x%5")
                          .arg(describe(w))
                          .arg(r.width())
                          .arg(r.height())
                          .arg(minSize.width())
                          .arg(minSize.height());
    }
    return faults;
}

QStringList overlappingTargets(const QWidget *root)
{
    QList<const QWidget *> targets;
    for (const QWidget *w : visibleWidgets(root))
        if (isTarget(w) && !insideTarget(w, root))
            targets << w;
    QStringList faults;
    // Starting j after i compares each pair once and never a widget with itself.
    for (int i = 0; i < targets.size(); ++i)
        for (int j = i + 1; j < targets.size(); ++j) {
            const QRect a = inWindow(targets.at(i));
            const QRect b = inWindow(targets.at(j));
            // Rectangles must share a pixel to count. A button 100 wide at x 0 covers columns 0 to
            // 99, so a neighbour at x 100 does not overlap it.
            if (a.intersects(b))
                faults
                    << QStringLiteral("%1 overlaps %2").arg(describe(targets.at(i)), describe(targets.at(j)));
        }
    return faults;
}

QStringList clippedTexts(const QWidget *root)
{
    QStringList faults;
    for (const QWidget *w : visibleWidgets(root)) {
        QString text;
        QRect room;
        int flags = 0;
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            // Rich text is skipped because the font metrics would measure its tags as if they were
            // printed. For AutoText the label decides by the content, so the same test is made
            // here.
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText
                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
                continue;
            text = label->text();
            const int m = label->margin();
            // The label's margin lies inside its contents rectangle and comes off each side:
            // 100x30 with a margin of 4 leaves 92x22.
            room = label->contentsRect().adjusted(m, m, -m, -m);
            if (label->wordWrap())
                flags |= Qt::TextWordWrap;
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            text = plain(button->text());
            room = button->contentsRect();
            if (!button->icon().isNull())
                room.setWidth(room.width() - button->iconSize().width() - 4);
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
            // An empty field shows its placeholder: it says what to do and must be read whole.
            if (!edit->text().isEmpty() || edit->placeholderText().isEmpty())
                continue;
            text = edit->placeholderText();
            // The option is filled by hand because QLineEdit's own initStyleOption() is protected.
            // A field without a frame passes a line width of 0, so that no frame is deducted from
            // its room.
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.rect = edit->rect();
            option.lineWidth = edit->hasFrame()
                ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                : 0;
            // As the field paints: the style's contents, less the text margins and two pixels a side.
            room = edit->style()
                       ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                       .marginsRemoved(edit->textMargins())
                       .adjusted(2, 0, -2, 0);
        } else {
            continue;
        }
        const QFontMetrics fm(w->font());
        // The rectangle is as wide as the room but 1048576 pixels high, so wrapped text can grow
        // downwards and its full height comes out. Without the wrap flag a line keeps its length:
        // a text 180 pixels wide in a room of 150 is reported for its width.
        const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, text);
        if (need.width() > room.width() || need.height() > room.height())
            faults << QStringLiteral("%1 needs %2x%3 for its text, has %4x%5")
                          .arg(describe(w))
                          .arg(need.width())
                          .arg(need.height())
                          .arg(room.width())
                          .arg(room.height());
    }
    return faults;
}

QString centredOn(const QWidget *box, const QWidget *window, int tolerance)
{
    // Frame geometry includes the title bar and is relative to the parent, or to the screen for a
    // top-level widget. The two centres compare only when both widgets share that origin, as two
    // top-level windows do.
    const QPoint a = box->frameGeometry().center();
    const QPoint b = window->frameGeometry().center();
    // The tolerance is inclusive and applies to each axis alone: with 2, centres at 400,240 and
    // 402,238 pass, while 403,240 does not.
    if (qAbs(a.x() - b.x()) <= tolerance && qAbs(a.y() - b.y()) <= tolerance)
        return QString();
    return QStringLiteral("%1 centred at %2,%3, the window at %4,%5")
        .arg(describe(box))
        .arg(a.x())
        .arg(a.y())
        .arg(b.x())
        .arg(b.y());
}

QStringList all(const QWidget *root, const QSize &minSize)
{
    return targetsInside(root, minSize) + overlappingTargets(root) + clippedTexts(root);
}

} // namespace LayoutCheck
