/*
 * Measures the geometry of a shown Qt widget tree and turns what breaks a rule into lines of text
 * for a test to print. The target and text checks walk the flat list that visibleWidgets builds;
 * the search for empty room descends through collectContents and showsSomething instead, works in
 * root's coordinates and ends in a sweep over a grid of content edges. No state is kept between
 * calls. The widgets have to be shown and laid out beforehand, since hidden or zero-sized ones are
 * skipped and would yield no fault.
 */
#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRect>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QVector>
#include <QWidget>

#include <algorithm>

namespace {

// isVisible() also needs the ancestors to be visible, so widgets on a hidden page drop out. The
// size test keeps drawsItself from reading pixel 0,0 of an empty image.
bool shown(const QWidget *w)
{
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
    // Stopping at root's parent means root itself is still tested, but nothing above it. For w
    // equal to root the loop ends at once.
    for (const QWidget *p = w->parentWidget(); p && p != root->parentWidget(); p = p->parentWidget())
        if (isTarget(p))
            return true;
    return false;
}

// Maps to w's own window rather than to root, so rectangles of widgets in different containers can
// be compared directly.
QRect inWindow(const QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

QList<const QWidget *> visibleWidgets(const QWidget *root)
{
    QList<const QWidget *> out;
    // Root goes in even when it is a window; the isWindow() test below applies to its descendants
    // alone.
    if (shown(root))
        out << root;
    const QList<QWidget *> children = root->findChildren<QWidget *>();
    for (const QWidget *w : children) {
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
    // The doubled ones are parked as \x01 first, or this would strip them too: "Save && &Quit"
    // becomes "Save \x01 Quit" and then "Save & Quit".
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// The rectangles (in root's coordinates) of what shows something among w's visible children.
void collectContents(const QWidget *w, const QWidget *root, QVector<QRect> *out);

// Whether w paints anything of its own, its children left out: a picture a style sheet gives it, say.
bool drawsItself(const QWidget *w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The empty flags switch off the default drawing of children and window background. render()
    // is not const, hence the cast.
    const_cast<QWidget *>(w)->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Any pixel that differs from the first one counts as drawing, so a widget filled evenly with
    // one colour is taken as showing nothing.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

// True makes collectContents take w as one block; false sends it on to w's children. The order
// matters: the known classes are decided before the test for visible children, which would
// otherwise treat a combo box with an inner line edit as a mere container.
bool showsSomething(const QWidget *w, const QWidget *root)
{
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return !label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->movie()
            || drawsItself(w);
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w)
        || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QAbstractSlider *>(w)
        || qobject_cast<const QAbstractScrollArea *>(w))
        return true;
    if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        // A button to touch is there whatever it shows; a disabled one without a text is an empty slot.
        if (button->isEnabled() || !button->text().isEmpty() || !button->icon().isNull())
            return true;
        // Mutual recursion with collectContents: a disabled button with neither text nor icon
        // still counts as a whole if something inside it shows.
        QVector<QRect> inside;
        collectContents(w, root, &inside);
        return !inside.isEmpty();
    }
    // One visible child makes w a container, which is then judged by its children instead of its
    // full area.
    for (const QObject *o : w->children()) {
        const auto *c = qobject_cast<const QWidget *>(o);
        if (c && !c->isWindow() && shown(c))
            return false;
    }
    // An exact class comparison, not a cast: a childless subclass is presumed to paint, while a
    // bare QWidget or QFrame has to prove it by being rendered.
    const QMetaObject *meta = w->metaObject();
    return (meta != &QWidget::staticMetaObject && meta != &QFrame::staticMetaObject) || drawsItself(w);
}

void collectContents(const QWidget *w, const QWidget *root, QVector<QRect> *out)
{
    for (const QObject *o : w->children()) {
        const auto *c = qobject_cast<const QWidget *>(o);
        if (!c || c->isWindow() || !shown(c))
            continue;
        // Clipping to root may leave an empty rectangle for a child lying outside;
        // largestEmptyRect drops those before it builds its grid.
        if (showsSomething(c, root))
            out->append(QRect(c->mapTo(root, QPoint(0, 0)), c->size()).intersected(root->rect()));
        else
            collectContents(c, root, out);
    }
}

// The largest rectangle under a skyline whose columns have the given widths and heights (heights
// counted upwards from the row whose bottom is `bottom`), as by the usual stack of rising columns.
QRect largestUnder(const QVector<int> &xs, const QVector<int> &heights, int bottom)
{
    // Expects xs to hold one entry more than heights, the last being the right edge. With xs 0,
    // 10, 20, 30, heights 5, 8, 3 and bottom 100, the candidates are 10x8, 20x5 and 30x3, so the
    // result is 20x5 at 0,95.
    QRect best;
    qint64 bestArea = 0;
    QVector<int> rising; // indexes of columns, their heights rising
    const int n = heights.size();
    // The extra round at i == n acts as a column of height 0, which takes the remaining columns
    // off the stack and measures them.
    for (int i = 0; i <= n; ++i) {
        const int h = i < n ? heights.at(i) : 0;
        while (!rising.isEmpty() && heights.at(rising.last()) >= h) {
            const int top = rising.takeLast();
            // Columns between the next lower one on the stack and this one are at least as high,
            // so the rectangle reaches back over them.
            const int left = rising.isEmpty() ? 0 : rising.last() + 1;
            const qint64 area = qint64(xs.at(i) - xs.at(left)) * heights.at(top);
            if (area > bestArea) {
                bestArea = area;
                best = QRect(xs.at(left), bottom - heights.at(top), xs.at(i) - xs.at(left), heights.at(top));
            }
        }
        rising.append(i);
    }
    return best;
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
    // The three-argument arg() fills the places in one pass, so a "%1" inside a widget's text is
    // not replaced in turn.
    return QStringLiteral("%1 (%2 \"%3\")")
        .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()), text.left(40));
}

QStringList targetsInside(const QWidget *root, const QSize &minSize)
{
    QStringList faults;
    const QRect window = root->window()->rect();
    for (const QWidget *w : visibleWidgets(root)) {
        // Size and position are checked for buttons alone, not for the fields that isTarget also
        // accepts. One button can yield both faults.
        if (!qobject_cast<const QAbstractButton *>(w))
            continue;
        const QRect r = inWindow(w);
        if (!window.contains(r))
            faults << QStringLiteral("%1 at %2,%3 %4x%5 outside the window %6x%7")
                          .arg(describe(w))
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height())
                          .arg(window.width())
                          .arg(window.height());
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
    // Starting j after i reports a pair once. Neighbours that merely touch pass: a button 48 wide
    // at x 0 ends at pixel 47, and one at x 48 shares none with it.
    for (int i = 0; i < targets.size(); ++i)
        for (int j = i + 1; j < targets.size(); ++j) {
            const QRect a = inWindow(targets.at(i));
            const QRect b = inWindow(targets.at(j));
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
            // Rich text is skipped, since its markup would be measured as if it were printed.
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText
                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
                continue;
            text = label->text();
            const int m = label->margin();
            room = label->contentsRect().adjusted(m, m, -m, -m);
            if (label->wordWrap())
                flags |= Qt::TextWordWrap;
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            text = plain(button->text());
            room = button->contentsRect();
            // An icon takes its width plus four pixels from the room left for the text.
            if (!button->icon().isNull())
                room.setWidth(room.width() - button->iconSize().width() - 4);
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
            // An empty field shows its placeholder: it says what to do and must be read whole.
            if (!edit->text().isEmpty() || edit->placeholderText().isEmpty())
                continue;
            text = edit->placeholderText();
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
        // The huge height leaves the text free to grow downwards, so a wrapped label shows the
        // height it needs at its width and the comparison below can find it too tall.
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
    // frameGeometry() is relative to the parent, or to the screen for a window, so both arguments
    // must share that frame of reference. Centres are whole pixels, which the tolerance absorbs.
    const QPoint a = box->frameGeometry().center();
    const QPoint b = window->frameGeometry().center();
    if (qAbs(a.x() - b.x()) <= tolerance && qAbs(a.y() - b.y()) <= tolerance)
        return QString();
    return QStringLiteral("%1 centred at %2,%3, the window at %4,%5")
        .arg(describe(box))
        .arg(a.x())
        .arg(a.y())
        .arg(b.x())
        .arg(b.y());
}

QRect largestEmptyRect(const QWidget *root)
{
    QVector<QRect> contents;
    collectContents(root, root, &contents);
    // An empty rectangle covers nothing, but its edges would still cut the grid.
    contents.erase(
        std::remove_if(contents.begin(), contents.end(), [](const QRect &r) { return r.isEmpty(); }),
        contents.end());
    // A grid made of every edge: each of its cells is wholly covered or wholly empty.
    QVector<int> xs {0, root->width()};
    QVector<int> ys {0, root->height()};
    // QRect's right() and bottom() are the last pixel inside, so one is added to get the edge
    // where the next cell begins.
    for (const QRect &r : qAsConst(contents)) {
        xs << r.left() << r.right() + 1;
        ys << r.top() << r.bottom() + 1;
    }
    // Sorted and without duplicates, neighbouring edges enclose cells of at least one pixel, and
    // the binary searches below work.
    for (QVector<int> *edges : {&xs, &ys}) {
        std::sort(edges->begin(), edges->end());
        edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
    }
    const int columns = xs.size() - 1;
    const int rows = ys.size() - 1;
    if (columns <= 0 || rows <= 0)
        return QRect();
    QVector<bool> covered(columns * rows, false);
    for (const QRect &r : qAsConst(contents)) {
        // The edges were put into the grid above, so the search hits them exactly. In a 100x100
        // root, a block at 20,10 of 30x40 gives xs 0, 20, 50, 100 and ys 0, 10, 50, 100 and covers
        // just the middle cell.
        const int x0 = int(std::lower_bound(xs.begin(), xs.end(), r.left()) - xs.begin());
        const int x1 = int(std::lower_bound(xs.begin(), xs.end(), r.right() + 1) - xs.begin());
        const int y0 = int(std::lower_bound(ys.begin(), ys.end(), r.top()) - ys.begin());
        const int y1 = int(std::lower_bound(ys.begin(), ys.end(), r.bottom() + 1) - ys.begin());
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                covered[y * columns + x] = true;
    }
    // Row by row from the top, the empty height above each column, and the largest rectangle under it.
    QVector<int> heights(columns, 0);
    QRect best;
    // A covered cell resets its column to 0; an empty one adds the row's height. In that example
    // the last row has heights 100, 50, 100, and the answer is 50x100 at 50,0.
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x)
            heights[x] = covered.at(y * columns + x) ? 0 : heights.at(x) + ys.at(y + 1) - ys.at(y);
        const QRect r = largestUnder(xs, heights, ys.at(y + 1));
        if (qint64(r.width()) * r.height() > qint64(best.width()) * best.height())
            best = r;
    }
    return best;
}

QStringList emptyRegions(const QWidget *root, qreal maxShare)
{
    const QRect empty = largestEmptyRect(root);
    const qint64 area = qint64(empty.width()) * empty.height();
    const qint64 whole = qint64(root->width()) * root->height();
    // A share exactly at the limit passes. The test of whole also keeps the percentage below from
    // dividing by zero.
    if (whole <= 0 || area <= whole * maxShare)
        return {};
    return {QStringLiteral("%1: nothing in %2,%3 %4x%5, %6% of its %7x%8")
                .arg(describe(root))
                .arg(empty.x())
                .arg(empty.y())
                .arg(empty.width())
                .arg(empty.height())
                .arg(qRound(100.0 * area / whole))
                .arg(root->width())
                .arg(root->height())};
}

QStringList all(const QWidget *root, const QSize &minSize)
{
    // centredOn and emptyRegions are not part of this and have to be called on their own.
    return targetsInside(root, minSize) + overlappingTargets(root) + clippedTexts(root);
}

} // namespace LayoutCheck
