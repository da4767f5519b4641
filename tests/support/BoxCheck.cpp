/*
 * Inspects a shown message box and returns its faults as text lines, so an empty list means it
 * passed. fingerFaults gathers the mnemonic faults first, then compares sizes and button states,
 * and judges colours by counting pixels of a rendered image. No state is kept between calls.
 */
#include "BoxCheck.h"

#include "frmMessageBox.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace BoxCheck {

// Colours match when their red, green and blue differences add up to less than 40: against white,
// 242,242,242 differs by 39 and counts, 241,242,242 by 40 and does not.
int pixelsNear(QWidget *w, const QColor &colour)
{
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green())
                    + qAbs(c.blue() - colour.blue())
                < 40)
                ++n;
        }
    return n;
}

// The box must be shown first, because a visible Cancel is what marks it as a question; it must
// also contain the children looked up by object name, which are used without a null check.
QStringList fingerFaults(frmMessageBox *box, qreal f)
{
    QStringList out;
    auto *ok = box->findChild<QPushButton *>(QStringLiteral("btnOk"));
    auto *cancel = box->findChild<QPushButton *>(QStringLiteral("btnCancel"));
    auto *close = box->findChild<QPushButton *>(QStringLiteral("btnMenu_Close"));
    out << mnemonics(box);
    const QString header = box->findChild<QLabel *>(QStringLiteral("lab_Title"))->text();
    if (box->windowTitle() != header)
        out << QStringLiteral("title %1, header %2").arg(box->windowTitle(), header);
    if (close->isVisible() && (close->width() < qRound(44 * f) || close->height() < qRound(44 * f)))
        out << QStringLiteral("close target %1x%2").arg(close->width()).arg(close->height());
    const bool question = cancel->isVisible();
    QPushButton *byDefault = question ? cancel : ok;
    QPushButton *other = question ? ok : nullptr;
    if (!byDefault->isDefault() || (other && other->isDefault()))
        out << QStringLiteral("default is not %1").arg(byDefault->text());
    // The ring is drawn, not merely set.
    if (pixelsNear(byDefault, frmMessageBox::defaultRingColour()) < byDefault->width())
        out << QStringLiteral("no ring on the default %1").arg(byDefault->text());
    if (!question)
        return out;
    if (pixelsNear(ok, frmMessageBox::defaultRingColour()) > 0)
        out << QStringLiteral("a ring on %1").arg(ok->text());
    const int area = ok->width() * ok->height();
    // Half the area is enough, as the label's own pixels have other colours.
    if (pixelsNear(ok, frmMessageBox::actionColour()) < area / 2)
        out << QStringLiteral("%1 not in the action colour").arg(ok->text());
    if (pixelsNear(cancel, QColor(Qt::white)) < cancel->width() * cancel->height() / 2
        || pixelsNear(cancel, frmMessageBox::actionColour()) > 0)
        out << QStringLiteral("%1 not plain").arg(cancel->text());
    const QRect a(ok->mapTo(box, QPoint(0, 0)), ok->size());
    const QRect c(cancel->mapTo(box, QPoint(0, 0)), cancel->size());
    // QRect::right() is left + width - 1, hence the extra 1: an edge at 99 and a left at 124 give
    // 24. The larger difference fits either button order; overlapping buttons give a negative gap.
    const int gap = qMax(c.left() - a.right() - 1, a.left() - c.right() - 1);
    if (gap < qRound(24 * f))
        out << QStringLiteral("buttons %1 px apart").arg(gap);
    return out;
}

QStringList mnemonics(const QWidget *root)
{
    QStringList out;
    for (const QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        QString text = b->text();
        // Escaped pairs go first, so "A && B" passes while "&OK" is reported.
        text.remove(QStringLiteral("&&"));
        if (text.contains(QLatin1Char('&')))
            out << QStringLiteral("mnemonic in %1 \"%2\"").arg(b->objectName(), b->text());
    }
    return out;
}

} // namespace BoxCheck
