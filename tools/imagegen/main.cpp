// Draws every picture of the station's resource collection into the folder given as argument.
// Only QImage and QPainter paths are used (no text), so no platform plugin is needed.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStringList>

#include <cstdio>
#include <functional>

namespace {

const QColor Green(0x3B, 0xB5, 0x4A);
const QColor Amber(0xF5, 0xA6, 0x23);
const QColor Red(0xE0, 0x3C, 0x31);
const QColor Grey(0x9A, 0x9A, 0x9A);
const QColor LightGrey(0xD0, 0xD0, 0xD0);
const QColor Blue(0x1B, 0x89, 0xCA);

using Painter = std::function<void(QPainter &, const QSizeF &)>;

// Runs `paint` on a transparent image of w x h pixels, so whatever it leaves untouched stays
// see-through. The painter receives the size and derives its coordinates from it. Painting is
// ended before the image is handed back.
QImage draw(int w, int h, const Painter &paint)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QSizeF(w, h));
    p.end();
    return img;
}

QPen roundPen(const QColor &c, qreal width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void disc(QPainter &p, const QSizeF &s, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // One pixel is left free on each side, so the smoothed edge is not cut off: a 67 pixel picture
    // gets a disc 65 wide.
    p.drawEllipse(QRectF(1, 1, s.width() - 2, s.height() - 2));
}

// Places the three points of the tick as fractions of `r`, so the same shape serves a whole disc
// and the inside of a check box.
void checkMark(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    p.setPen(roundPen(c, width));
    // drawPath also fills with the current brush, and checkBox() leaves a white one set, which
    // would fill the angle of the tick.
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
    path.lineTo(r.left() + r.width() * 0.43, r.top() + r.height() * 0.72);
    path.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
    p.drawPath(path);
}

void info(QPainter &p, const QSizeF &s)
{
    disc(p, s, Green);
    checkMark(p, QRectF(QPointF(0, 0), s), Qt::white, s.width() * 0.11);
}

void question(QPainter &p, const QSizeF &s)
{
    disc(p, s, Amber);
    const qreal w = s.width();
    const qreal h = s.height();
    p.setPen(roundPen(Qt::white, w * 0.11));
    p.setBrush(Qt::NoBrush);
    QPainterPath hook;
    const QRectF bow(w * 0.34, h * 0.20, w * 0.32, h * 0.30);
    // Angles run counterclockwise from three o'clock, so 160 is on the left just above the middle,
    // and the sweep of -230 goes clockwise over the top to -70, near the bottom. Without
    // arcMoveTo, arcTo would first draw a line from the path's origin.
    hook.arcMoveTo(bow, 160);
    hook.arcTo(bow, 160, -230);
    // The control point lies straight above the end point, so the stem arrives vertically, over
    // the dot.
    hook.quadTo(w * 0.50, h * 0.52, w * 0.50, h * 0.62);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(w * 0.50, h * 0.78), w * 0.065, w * 0.065);
}

void error(QPainter &p, const QSizeF &s)
{
    disc(p, s, Red);
    const qreal w = s.width();
    const qreal h = s.height();
    p.setPen(roundPen(Qt::white, w * 0.12));
    // The round cap adds half the pen's width below the end. At 68 pixels the stroke ends near
    // 43.5 and the dot begins near 46.9, which keeps them apart.
    p.drawLine(QPointF(w * 0.50, h * 0.22), QPointF(w * 0.50, h * 0.58));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(w * 0.50, h * 0.76), w * 0.07, w * 0.07);
}

// The station's logo: a loaded haul truck inside a blue ring.
void logo(QPainter &p, const QSizeF &s)
{
    const qreal w = s.width();
    const qreal h = s.height();
    p.setPen(QPen(Blue, w * 0.04));
    p.setBrush(Qt::white);
    // The pen straddles the ellipse's outline. With an inset of 0.03 and half a pen of 0.02, about
    // 0.01 of the width stays free outside the ring.
    p.drawEllipse(QRectF(w * 0.03, h * 0.03, w * 0.94, h * 0.94));

    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    QPolygonF bed;
    bed << QPointF(w * 0.18, h * 0.36) << QPointF(w * 0.62, h * 0.36) << QPointF(w * 0.58, h * 0.60)
        << QPointF(w * 0.22, h * 0.60);
    p.drawPolygon(bed);
    p.drawRoundedRect(QRectF(w * 0.64, h * 0.42, w * 0.18, h * 0.18), w * 0.02, w * 0.02);
    p.setBrush(QColor(0x8C, 0x6A, 0x4A));
    QPolygonF load;
    // The load's lower corners lie on the bed's top edge at 0.36 and between its ends, so the two
    // shapes join without a gap.
    load << QPointF(w * 0.22, h * 0.36) << QPointF(w * 0.32, h * 0.26) << QPointF(w * 0.44, h * 0.30)
         << QPointF(w * 0.54, h * 0.25) << QPointF(w * 0.60, h * 0.36);
    p.drawPolygon(load);
    p.setBrush(QColor(0xCF, 0xEA, 0xF8));
    p.drawRect(QRectF(w * 0.68, h * 0.45, w * 0.10, h * 0.07));
    // Wheels come after the bed and cab because they overlap their lower edges: the tops reach
    // about 0.585, while the bodies end at 0.60. The lighter hubs then go on the same centres.
    p.setBrush(QColor(0x33, 0x33, 0x33));
    for (qreal x : {0.30, 0.50, 0.73})
        p.drawEllipse(QPointF(w * x, h * 0.66), w * 0.075, w * 0.075);
    p.setBrush(LightGrey);
    for (qreal x : {0.30, 0.50, 0.73})
        p.drawEllipse(QPointF(w * x, h * 0.66), w * 0.03, w * 0.03);
    p.setBrush(Blue);
    p.drawRect(QRectF(w * 0.20, h * 0.78, w * 0.60, h * 0.03));
}

// The program's icon for the desktop menu: the logo with an RFID card in front of it.
void appIcon(QPainter &p, const QSizeF &s)
{
    logo(p, s);
    const qreal w = s.width();
    const qreal h = s.height();
    // Covers the right wheel and part of the middle one, so it has to be drawn after the logo; the
    // white outline sets it off from the truck.
    const QRectF card(w * 0.52, h * 0.56, w * 0.44, h * 0.30);
    p.setPen(QPen(Qt::white, w * 0.02));
    p.setBrush(Amber);
    p.drawRoundedRect(card, w * 0.04, w * 0.04);
    p.setPen(roundPen(Qt::white, w * 0.025));
    p.setBrush(Qt::NoBrush);
    const QPointF centre(card.left() + card.width() * 0.30, card.center().y());
    // drawArc counts in sixteenths of a degree: from -50 over 100 degrees gives arcs open to the
    // left and centred on the rightward direction. All three share one centre, at 30% of the
    // card's width.
    for (qreal r : {0.05, 0.09, 0.13})
        p.drawArc(QRectF(centre.x() - w * r, centre.y() - w * r, 2 * w * r, 2 * w * r), -50 * 16, 100 * 16);
}

// "imagegen --app-icon FOLDER": FOLDER/<n>x<n>/vidstation.png in the sizes of the icon theme.
int drawAppIcons(const QString &folder)
{
    for (int size : {48, 64, 128, 256}) {
        const QString sub = QStringLiteral("%1x%1").arg(size);
        const QDir out(folder);
        // Also creates the given folder and its parents when they do not exist, and succeeds when
        // they do, so a repeated run works.
        if (!out.mkpath(sub)) {
            std::fprintf(stderr, "imagegen: cannot create the output folder\n");
            return 1;
        }
        const QString file = out.filePath(sub + QStringLiteral("/vidstation.png"));
        // Each size is painted anew instead of scaled from one image, so strokes and edges are
        // smoothed for that size. The first failure ends the run, and icons already written stay.
        if (!draw(size, size, appIcon).save(file, "PNG")) {
            std::fprintf(stderr, "imagegen: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

// Returns a painter that keeps its own copy of the colour, as it is called long after this
// function has returned. At 200 x 200 the line runs from x = 56 to 144 with a pen 14 wide.
Painter dash(const QColor &c)
{
    return [c](QPainter &p, const QSizeF &s) {
        p.setPen(roundPen(c, s.height() * 0.07));
        p.drawLine(QPointF(s.width() * 0.28, s.height() * 0.5), QPointF(s.width() * 0.72, s.height() * 0.5));
    };
}

// Works like dash(), with two diagonals between 30% and 70% of the picture.
Painter cross(const QColor &c)
{
    return [c](QPainter &p, const QSizeF &s) {
        p.setPen(roundPen(c, s.height() * 0.07));
        p.drawLine(
            QPointF(s.width() * 0.30, s.height() * 0.30), QPointF(s.width() * 0.70, s.height() * 0.70));
        p.drawLine(
            QPointF(s.width() * 0.70, s.height() * 0.30), QPointF(s.width() * 0.30, s.height() * 0.70));
    };
}

void checkBox(QPainter &p, const QSizeF &s, bool checked)
{
    const qreal pen = s.width() * 0.07;
    p.setPen(QPen(Grey, pen));
    p.setBrush(Qt::white);
    // Inset by a full pen width, of which the outline takes half: at 52 pixels the pen is 3.64,
    // and 1.82 stay free outside. The tick is measured from this box, not from the picture.
    const QRectF box(pen, pen, s.width() - 2 * pen, s.height() - 2 * pen);
    p.drawRoundedRect(box, s.width() * 0.15, s.width() * 0.15);
    if (checked)
        checkMark(p, box, Green, s.width() * 0.12);
}

void radio(QPainter &p, const QSizeF &s, bool selected)
{
    const qreal pen = s.width() * 0.08;
    p.setPen(QPen(Grey, pen));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(pen, pen, s.width() - 2 * pen, s.height() - 2 * pen));
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(Green);
        // The dot's radius is 0.24 of the size, about 8.9 in a 37 pixel picture, which leaves a
        // white band between dot and ring.
        p.drawEllipse(QPointF(s.width() / 2, s.height() / 2), s.width() * 0.24, s.height() * 0.24);
    }
}

enum class Pointing { Down, Up, Right, Left };

// Uses offsets in pixels rather than fractions, as the pictures are only about ten pixels wide.
// Down in 10 x 9 gives the corners (0.5, 2), (9.5, 2) and (5, 7.5).
Painter triangle(Pointing dir)
{
    return [dir](QPainter &p, const QSizeF &s) {
        const qreal w = s.width();
        const qreal h = s.height();
        QPolygonF t;
        switch (dir) {
        case Pointing::Down: t << QPointF(0.5, 2) << QPointF(w - 0.5, 2) << QPointF(w / 2, h - 1.5); break;
        case Pointing::Up: t << QPointF(0.5, h - 2) << QPointF(w - 0.5, h - 2) << QPointF(w / 2, 1.5); break;
        case Pointing::Right: t << QPointF(2, 0.5) << QPointF(2, h - 0.5) << QPointF(w - 1.5, h / 2); break;
        case Pointing::Left:
            t << QPointF(w - 2, 0.5) << QPointF(w - 2, h - 0.5) << QPointF(1.5, h / 2);
            break;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Grey);
        p.drawPolygon(t);
    };
}

// One output file: its name inside the output folder, its size in pixels, and the painter that
// draw() runs for it.
struct Picture
{
    const char *name;
    int width;
    int height;
    Painter paint;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The icon mode returns the result of drawAppIcons() as exit code, so both modes end with 0 on
    // success and 1 when output fails; 2 stands for wrong usage.
    if (args.size() == 3 && args.at(1) == QLatin1String("--app-icon"))
        return drawAppIcons(args.at(2));
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: imagegen <output folder>\n");
        return 2;
    }
    const QDir out(args.at(1));
    // The path "." stands for the folder itself, which is created with its parents if needed.
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "imagegen: cannot create the output folder\n");
        return 1;
    }

    // checkBox() and radio() take a third argument that Painter does not pass, so small lambdas
    // fix it for each state.
    const Picture pictures[] = {
        {"info.png", 67, 67, info},
        {"question.png", 70, 70, question},
        {"error.png", 68, 68, error},
        {"korvel_icon.png", 561, 555, logo},
        {"Min_0.png", 200, 200, dash(Grey)},
        {"Min_1.png", 200, 200, dash(Qt::white)},
        {"Close_0.png", 200, 200, cross(LightGrey)},
        {"Close_1.png", 200, 200, cross(Qt::white)},
        {"checkbox_unchecked.png", 52, 52, [](QPainter &p, const QSizeF &s) { checkBox(p, s, false); }},
        {"checkbox_checked.png", 52, 52, [](QPainter &p, const QSizeF &s) { checkBox(p, s, true); }},
        {"radio_normal.png", 37, 37, [](QPainter &p, const QSizeF &s) { radio(p, s, false); }},
        {"radio_selected.png", 37, 37, [](QPainter &p, const QSizeF &s) { radio(p, s, true); }},
        {"array_down.png", 10, 9, triangle(Pointing::Down)},
        {"add-line_vertical.png", 10, 9, triangle(Pointing::Down)},
        {"sub-line_vertical.png", 10, 9, triangle(Pointing::Up)},
        {"add-line_horizontal.png", 9, 10, triangle(Pointing::Right)},
        {"sub-line_horizontal.png", 9, 10, triangle(Pointing::Left)},
    };

    // Stops at the first picture that cannot be saved; those written before it remain in the
    // folder.
    for (const Picture &pic : pictures) {
        const QString file = out.filePath(QString::fromLatin1(pic.name));
        if (!draw(pic.width, pic.height, pic.paint).save(file, "PNG")) {
            std::fprintf(stderr, "imagegen: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
