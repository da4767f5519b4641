/*
 * Shows the outcome of a bind as one line of icon and words that goes away by itself. Each change
 * of state passes through setLine(), which sets words, glyph and colour and then has applySheet()
 * write colours and sizes into the style sheet. showSaved() and showNotBound() start the line's
 * time; showSent() and showRefused() only reword a line already there. When the timer fires,
 * clear() hides and empties the line and then emits expired(). Changes of the window's scale
 * arrive through rescale(), changes of width through resizeEvent().
 */
#include "BindConfirmation.h"

#include "IconHelper.h"
#include "StateBanner.h"
#include "WindowSizeWatch.h"
#include "myhelper.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace {
// Sizes in an 800 x 600 window; they grow with it.
const int GlyphPixels = 28;
const int TextPixels = 26;
const int LinePixels = 44;

// Font Awesome glyphs.
const QChar SavedGlyph(0xf00c);   // tick
const QChar SentGlyph(0xf058);    // tick in a circle
const QChar RefusedGlyph(0xf05e); // ban
} // namespace

BindConfirmation::BindConfirmation(QWidget *parent)
    : QFrame(parent)
    , m_Icon(new QLabel(this))
    , m_Text(new QLabel(this))
    , m_Timer(new QTimer(this))
{
    setObjectName(QStringLiteral("frm_BindConfirmation"));
    m_Icon->setObjectName(QStringLiteral("lab_ConfirmIcon"));
    m_Text->setObjectName(QStringLiteral("lab_ConfirmText"));
    m_Icon->setAlignment(Qt::AlignCenter);
    m_Text->setTextFormat(Qt::PlainText);
    auto *lay = new QHBoxLayout(this);
    lay->addStretch(1);
    lay->addWidget(m_Icon);
    lay->addWidget(m_Text);
    lay->addStretch(1);
    m_Timer->setObjectName(QStringLiteral("m_ConfirmTimer"));
    m_Timer->setSingleShot(true);
    m_Timer->setInterval(DefaultDurationMs);
    connect(m_Timer, &QTimer::timeout, this, &BindConfirmation::clear);

    // As wide as the page's column, whatever the pair: the text fits itself to the width.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    // The glyph and size given here are soon replaced; what counts is the icon font's family, read
    // back on the next line. It must be known before the first setLine(), because applySheet()
    // names it in the sheet.
    IconHelper::Instance()->SetIcon(m_Icon, SavedGlyph, 12);
    m_IconFamily = m_Icon->font().family();
    setLine(State::None);
    // The window's size sets the scale, also while the line is hidden and only keeps its room.
    new WindowSizeWatch(this, [this] { rescale(); });
    hide();
}

// On a running timer setInterval() starts the count again, so a line being shown then stays ms
// from this call.
void BindConfirmation::setDuration(int ms)
{
    m_Timer->setInterval(ms);
}

int BindConfirmation::duration() const
{
    return m_Timer->interval();
}

// Takes the line over from whatever it showed. start() on a running timer begins anew, so a second
// bind after 3 of 5 seconds gets its full 5.
void BindConfirmation::showSaved(qint64 seq, const QString &plate, const QString &card)
{
    m_Seq = seq;
    // Set before setLine(), which builds the text from it.
    m_Pair = plate + QStringLiteral(" ↔ ") + card;
    setLine(State::Saved);
    m_Timer->start();
    show();
}

// Leaves the timer alone: an answer after 3 of 5 seconds is seen for the remaining 2. The state is
// tested too, since an empty line has m_Seq 0 and a call with 0 would otherwise match it. A
// refused line may still turn to sent, as happens when the binding is sent again in time.
void BindConfirmation::showSent(qint64 seq)
{
    if (seq == m_Seq && m_State != State::None)
        setLine(State::Sent);
}

void BindConfirmation::showRefused(qint64 seq)
{
    if (seq == m_Seq && m_State != State::None)
        setLine(State::Refused);
}

void BindConfirmation::showNotBound(const QString &reason)
{
    // No binding has number 0 here, so a late answer to the earlier one no longer matches and
    // cannot overwrite the reason.
    m_Seq = 0;
    // The reason takes the place of the pair, and setLine() puts it after the words "未绑定：".
    m_Pair = reason;
    setLine(State::NotBound);
    m_Timer->start();
    show();
}

QString BindConfirmation::text() const
{
    return m_State == State::None ? QString() : m_Text->text();
}

// The one place where m_State changes. m_Seq and m_Pair are the caller's to set beforehand.
void BindConfirmation::setLine(State state)
{
    m_State = state;
    QString words;
    QChar glyph = SavedGlyph;
    QColor colour = StateBanner::goodColour();
    switch (state) {
    case State::None: break;
    case State::Saved: words = QStringLiteral("已保存 "); break;
    case State::Sent:
        words = QStringLiteral("已发送 ");
        glyph = SentGlyph;
        break;
    case State::Refused:
        words = QStringLiteral("被拒绝 ");
        glyph = RefusedGlyph;
        colour = StateBanner::badColour();
        break;
    case State::NotBound:
        words = QStringLiteral("未绑定：");
        glyph = RefusedGlyph;
        colour = StateBanner::badColour();
        break;
    }
    m_Icon->setText(state == State::None ? QString() : QString(glyph));
    m_Text->setText(state == State::None ? QString() : words + m_Pair);
    setAccessibleName(m_Text->text());
    m_Colour = colour;
    // Comes last, because the sheet depends on the new state and colour, and the letter size is
    // measured on the new text.
    applySheet();
}

void BindConfirmation::applySheet()
{
    // The sizes live in the sheet too: a sheet set on the line would otherwise give its labels the
    // page's font again.
    const qreal scale = m_Scale > 0 ? m_Scale : 1.0;
    // Remembered so that resizeEvent() can tell whether a new width asks for another size.
    m_TextPixels = fittedTextPixels();
    // A line without words draws nothing, not an empty frame, whenever it is painted.
    const bool empty = m_State == State::None;
    // The arg() calls fill the places by number, not by where they stand in the text: colour, text
    // size, glyph size, icon family, border, background.
    setStyleSheet(QStringLiteral(
        "QFrame#frm_BindConfirmation { border: 2px solid %5; border-radius: 6px; background: %6; }"
        "QLabel { color: %1; border: none; background: transparent; }"
        "QLabel#lab_ConfirmText { font-size: %2px; font-weight: bold; }"
        "QLabel#lab_ConfirmIcon { font-family: \"%4\"; font-size: %3px; }")
                      .arg(m_Colour.name())
                      .arg(m_TextPixels)
                      .arg(qRound(GlyphPixels * scale))
                      .arg(m_IconFamily)
                      .arg(empty ? QStringLiteral("transparent") : m_Colour.name())
                      .arg(empty ? QStringLiteral("transparent") : QStringLiteral("white")));
}

// Finds the largest letter size, from the scaled 26 downwards, at which the text fits beside the
// icon. At scale 1 with margins and spacing of 10, a width of 300 leaves 300 - 20 - 10 - 34 = 236
// pixels, the 34 being the glyph's 28 with a fifth added.
int BindConfirmation::fittedTextPixels() const
{
    // m_Scale is 0 until the first rescale(); the sizes then count as for an 800 x 600 window.
    const qreal scale = m_Scale > 0 ? m_Scale : 1.0;
    const int full = qRound(TextPixels * scale);
    const QMargins margins = layout()->contentsMargins();
    const int room = contentsRect().width() - margins.left() - margins.right() - layout()->spacing()
        - qRound(GlyphPixels * scale * 1.2);
    if (room <= 0 || m_Text->text().isEmpty())
        return full;
    // A narrow column gets smaller letters, never a cut pair.
    QFont font = m_Text->font();
    // Measured in bold because the sheet draws it bold; plain letters would come out narrower than
    // what is shown.
    font.setBold(true);
    int pixels = full;
    // At scale 1 the sizes 26 to 11 are tried; when none of them fits, 10 is the floor.
    for (; pixels > 10; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(m_Text->text()) <= room)
            break;
    }
    return pixels;
}

void BindConfirmation::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    // The sheet is set again only when the size really changes, not at each step of a resize.
    if (fittedTextPixels() != m_TextPixels)
        applySheet();
}

void BindConfirmation::clear()
{
    m_Timer->stop();
    // Gone before its words go.
    hide();
    m_Seq = 0;
    m_Pair.clear();
    setLine(State::None);
    // Emitted last, so a listener already finds seq() 0 and State::None. BindingPage then stops
    // following the binding.
    emit expired();
}

void BindConfirmation::rescale()
{
    const qreal scale = myHelper::PageScale(window());
    // Nothing to do when the scale is unchanged. The first call gets through because m_Scale
    // starts at 0.
    if (qFuzzyCompare(scale, m_Scale))
        return;
    m_Scale = scale;
    applySheet();
    layout()->setSpacing(qRound(10 * scale));
    layout()->setContentsMargins(qRound(10 * scale), 0, qRound(10 * scale), 0);
    // At scale 1.5 the line is 66 pixels high. The height is fixed, so it is the same with words
    // or without.
    setFixedHeight(qRound(LinePixels * scale));
}
