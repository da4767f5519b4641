/*
 * Shows the rows of a model as a column of buttons, each holding a line of labels, and turns a
 * touch on a refused one into a signal. Changes of content come from the model: showModelRows()
 * takes over its rows, compares them with those drawn before and has fill() redraw the ones that
 * differ. Sizes come from the window: rescale() measures fonts and column widths, and fitColumns()
 * picks the full or the compact arrangement by them. Labels carry their whole text as properties,
 * so that a resize can cut it anew without asking the model.
 */
#include "RecentBindings.h"

#include "RecentBindingsModel.h"
#include "HistoryStore.h"
#include "IconHelper.h"
#include "StateBanner.h"
#include "WindowSizeWatch.h"
#include "myhelper.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>

namespace {
// Sizes in an 800 x 600 window; they grow with it.
const int TextPixels = 18;
const int TitlePixels = 16;
const int GlyphPixels = 20;
const int Gap = 4;

// Font Awesome glyphs.
const QChar PendingGlyph(0xf093); // upload
const QChar SentGlyph(0xf058);    // tick in a circle
const QChar RefusedGlyph(0xf05e); // ban
const QChar ClearedGlyph(0xf05c); // cross in a circle, outlined
const QChar ResendGlyph(0xf01e);  // arrow round

// Dynamic properties of a label: its uncut text, and the word that may stand for it. setFitted()
// writes them, refit() reads them back.
const char *const FullText = "fullText";
const char *const ShortText = "shortText";

// Every row the same border width, so that all are as high; %2 the height inside the border.
const QString kSheet = QStringLiteral(
    "QPushButton[rowState] { border: 2px solid #D0D0D0; border-radius: 4px; padding: 0px; background: white; "
    "min-height: %2px; max-height: %2px; }"
    "QPushButton[rowState=\"none\"] { border: 2px dashed #E0E0E0; background: transparent; }"
    "QPushButton[rowState=\"refused\"] { border: 2px solid %1; background: #FDECEA; }"
    "QPushButton[rowState=\"refused\"]:pressed { background: #F2B8B0; }"
    "QLabel { background: transparent; border: none; color: #303030; }"
    "QLabel#lab_RecentTitle { color: #505050; }");

QColor stateColour(const QString &stored)
{
    switch (db::bindingStateOf(stored)) {
    case db::BindingState::Sent: return StateBanner::goodColour();
    case db::BindingState::Refused: return StateBanner::badColour();
    case db::BindingState::Pending: return StateBanner::waitColour();
    case db::BindingState::Cleared:
    case db::BindingState::Unknown: break;
    }
    return QColor(0x70, 0x70, 0x70);
}

QChar stateGlyph(const QString &stored)
{
    switch (db::bindingStateOf(stored)) {
    case db::BindingState::Sent: return SentGlyph;
    case db::BindingState::Refused: return RefusedGlyph;
    case db::BindingState::Pending: return PendingGlyph;
    case db::BindingState::Cleared:
    case db::BindingState::Unknown: break;
    }
    return ClearedGlyph;
}

// Texts from the database may be of any length: a label shows what fits and keeps the rest. A text
// that begins with a word (a state) and does not fit shows the word alone, unless what follows is a
// reason or the attempts ("：", "（") and some of it fits: a time cut short says nothing.
void setFitted(QLabel *label, const QString &text, const QString &word = QString())
{
    // Kept before anything is cut, since the label's own text may be only a part from here on.
    label->setProperty(FullText, text);
    label->setProperty(ShortText, word);
    const int width = label->contentsRect().width();
    // Without a width there is nothing to cut to; the resize that gives the label one comes back
    // here through refit().
    if (width <= 0) {
        label->setText(text);
        return;
    }
    const QFontMetrics metrics = label->fontMetrics();
    const QString elided = metrics.elidedText(text, Qt::ElideRight, width);
    // Four characters beyond the word are the bracket or colon, at least two of what follows, and
    // the ellipsis. After the three characters of 待发送 the cut text must thus have seven; with
    // fewer, the word stands alone.
    const bool cutInBrackets =
        (text.startsWith(word + QStringLiteral("（")) || text.startsWith(word + QStringLiteral("：")))
        && elided.size() >= word.size() + 4;
    label->setText(elided == text || word.isEmpty() || cutInBrackets
            ? elided
            : metrics.elidedText(word, Qt::ElideRight, width));
}

// The time column: today's bindings by their time, earlier ones by their day.
QString dayOrTime(const QString &stamp)
{
    // A stamp in another form is shown as it is rather than lost. A binding of 12-20 made at
    // 14:03:27 reads "14:03:27" on that day and "12-20" from the next.
    const QDateTime at = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!at.isValid())
        return stamp;
    return at.toString(
        at.date() == QDate::currentDate() ? QStringLiteral("hh:mm:ss") : QStringLiteral("MM-dd"));
}

void refit(QLabel *label)
{
    setFitted(label, label->property(FullText).toString(), label->property(ShortText).toString());
}
} // namespace

// Builds all MaxRows rows once; later changes only fill, show or hide them, so a row's index stays
// the index of its entry in m_Rows.
RecentBindings::RecentBindings(QWidget *parent)
    : QFrame(parent)
    , m_Title(new QLabel(QStringLiteral("最近绑定"), this))
{
    setObjectName(QStringLiteral("frm_RecentBindings"));
    m_Title->setObjectName(QStringLiteral("lab_RecentTitle"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_Title);
    for (int i = 0; i < MaxRows; ++i) {
        Row row;
        row.button = new QPushButton(this);
        row.button->setObjectName(QStringLiteral("pbn_RecentRow%1").arg(i));
        // The plate field keeps the focus and its cursor.
        row.button->setFocusPolicy(Qt::NoFocus);
        row.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *rowLayout = new QHBoxLayout(row.button);
        const auto label = [&](const char *name) {
            auto *l = new QLabel(row.button);
            l->setObjectName(QString::fromLatin1(name) + QString::number(i));
            l->setTextFormat(Qt::PlainText);
            // The labels cover the button, so touches must pass through them to reach it.
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            // Sized by the row (the columns at their fixed widths), never by its text.
            l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            // eventFilter() cuts the text anew when the label's width changes.
            l->installEventFilter(this);
            return l;
        };
        row.icon = label("lab_RecentIcon");
        row.icon->setAlignment(Qt::AlignCenter);
        row.time = label("lab_RecentTime");
        row.plate = label("lab_RecentPlate");
        row.card = label("lab_RecentCard");
        row.state = label("lab_RecentState");
        // The text's length must not widen the row: this column takes what the others leave,
        // through its stretch of 1 below.
        row.state->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row.resend = label("lab_RecentResend");
        row.resend->setAlignment(Qt::AlignCenter);
        rowLayout->addWidget(row.icon);
        rowLayout->addWidget(row.time);
        rowLayout->addWidget(row.plate);
        rowLayout->addWidget(row.card);
        rowLayout->addWidget(row.state, 1);
        rowLayout->addWidget(row.resend);
        IconHelper::Instance()->SetIcon(row.icon, PendingGlyph, 12);
        IconHelper::Instance()->SetIcon(row.resend, ResendGlyph, 12);
        const int index = i;
        // The row is looked up at the moment of the touch, not when the button was made: m_Rows
        // may have become shorter or hold another binding at this index by then.
        connect(row.button, &QPushButton::clicked, this, [this, index] {
            if (index < m_Rows.size() && m_Rows.at(index).stateKind() == db::BindingState::Refused)
                emit refusedRowTouched(m_Rows.at(index).seq, m_Rows.at(index).plate, m_Rows.at(index).epc);
        });
        lay->addWidget(row.button);
        m_RowWidgets << row;
    }
    lay->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (int i = 0; i < MaxRows; ++i)
        fill(i);
    // The window's size sets the scale.
    new WindowSizeWatch(this, [this] { rescale(); });
    // The widget's own model, so that setRows() works without a setModel() before it.
    setModel(new station::RecentBindingsModel(this));
}

// The former model is disconnected first, or its changes would go on redrawing the list. m_Model
// is a QPointer: it turns null when the owner deletes the model, and the list then counts as empty
// at the next showModelRows(). Passing null empties it at once.
void RecentBindings::setModel(station::RecentBindingsModel *model)
{
    if (m_Model)
        disconnect(m_Model, nullptr, this, nullptr);
    m_Model = model;
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &RecentBindings::showModelRows);
        connect(model, &QAbstractItemModel::dataChanged, this, &RecentBindings::showModelRows);
    }
    showModelRows();
}

// The rows go by way of the model and are drawn when it announces them; without a model they are
// dropped.
void RecentBindings::setRows(const QVector<BindingHistoryRow> &rows)
{
    if (m_Model)
        m_Model->setRows(rows);
}

void RecentBindings::showModelRows()
{
    const QVector<BindingHistoryRow> next =
        m_Model ? m_Model->rows().mid(0, MaxRows) : QVector<BindingHistoryRow>();
    // The old rows are kept for the comparison, because fill() reads m_Rows and so needs the new
    // ones in place already.
    const QVector<BindingHistoryRow> before = m_Rows;
    m_Rows = next;
    // Read again and again while bindings wait: only a row that changed is drawn anew, unless the day
    // changed (today's rows say their time, earlier ones their day).
    const bool newDay = m_FilledOn != QDate::currentDate();
    m_FilledOn = QDate::currentDate();
    for (int i = 0; i < MaxRows; ++i) {
        const bool had = i < before.size();
        const bool has = i < next.size();
        // The order of the tests guards the access: sameRow() is reached only when the row exists
        // both before and now. If three rows become four and the first three are the same, only
        // index 3 is filled.
        if (newDay || had != has || (has && !station::RecentBindingsModel::sameRow(before.at(i), next.at(i))))
            fill(i);
    }
}

// The count is held between 1 and MaxRows, so 0 gives 1 and 12 gives 10; fitRowsInto() divides by
// it and relies on it not being zero. The signal comes last, when the new count and visibility are
// already in force, and only if the count changed.
void RecentBindings::setVisibleRows(int count)
{
    const int before = m_Visible;
    m_Visible = std::max(1, std::min(MaxRows, count));
    for (int i = 0; i < MaxRows; ++i)
        m_RowWidgets.at(i).button->setVisible(i < m_Visible);
    updateGeometry();
    if (m_Visible != before)
        emit visibleRowsChanged(m_Visible);
}

bool RecentBindings::hasPending() const
{
    // Rows kept but hidden do not count, even if they wait.
    for (int i = 0; i < std::min(m_Visible, int(m_Rows.size())); ++i) {
        if (m_Rows.at(i).stateKind() == db::BindingState::Pending)
            return true;
    }
    return false;
}

QString RecentBindings::timeText(const QString &stamp)
{
    return station::RecentBindingsModel::timeText(stamp);
}

QString RecentBindings::stateText(const BindingHistoryRow &row)
{
    return station::RecentBindingsModel::stateText(row);
}

// Draws one row from m_Rows, or an empty one when there is no entry at this index. The button
// itself stays in place either way, which keeps the list's height.
void RecentBindings::fill(int index)
{
    const Row &w = m_RowWidgets.at(index);
    const bool has = index < m_Rows.size();
    const BindingHistoryRow row = has ? m_Rows.at(index) : BindingHistoryRow();
    const bool refused = row.stateKind() == db::BindingState::Refused;
    const QString state = has ? row.state : QStringLiteral("none");
    // An unset property also reads as an empty string, so validity is tested too: a row with an
    // empty state must still get the property, or the sheet's rowState rules would not apply to
    // it.
    if (w.button->property("rowState").toString() != state || !w.button->property("rowState").isValid()) {
        w.button->setProperty("rowState", state);
        // A changed property selects other rules only once the style looks again.
        w.button->style()->unpolish(w.button);
        w.button->style()->polish(w.button);
    }
    // Only a refused row does something when touched, and only it looks pressed.
    w.button->setEnabled(refused);
    const QString colour = QStringLiteral("color: %1;").arg(stateColour(row.state).name());
    w.icon->setText(has ? QString(stateGlyph(row.state)) : QString());
    w.icon->setStyleSheet(colour);
    w.state->setStyleSheet(colour + QStringLiteral("font-weight: bold;"));
    // Hidden, the glyph takes no room in the layout, and the state column gets its width.
    w.resend->setVisible(refused);
    w.resend->setStyleSheet(colour);
    setFitted(w.time, has ? dayOrTime(row.createdAt) : QString());
    setFitted(w.plate, row.plate);
    setFitted(w.card, row.epc);
    // The word is passed along so that a narrow column can fall back to it.
    setFitted(
        w.state, has ? stateText(row) : QString(), has ? HistoryStore::stateWord(row.state) : QString());
    // Taken from the properties, because the labels may show cut texts.
    w.button->setAccessibleName(has ? QStringList {w.time->property(FullText).toString(), row.plate, row.epc,
                                    w.state->property(FullText).toString()}
                                          .join(QLatin1Char(' '))
                                    : QString());
}

// Sets everything that depends on the window's size: fonts, fixed column widths, row height and
// the two widths that fullWidth() and compactWidth() report. m_Scale starts at 0, so the first
// real scale passes the comparison below.
void RecentBindings::rescale()
{
    const qreal scale = myHelper::PageScale(window());
    if (qFuzzyCompare(scale, m_Scale))
        return;
    m_Scale = scale;
    QFont title = font();
    title.setPixelSize(qRound(TitlePixels * scale));
    title.setBold(true);
    m_Title->setFont(title);
    QFont text = font();
    text.setPixelSize(qRound(TextPixels * scale));
    QFont bold = text;
    bold.setBold(true);
    const QFontMetrics metrics(text);
    const QFontMetrics boldMetrics(bold);
    const int glyphWidth = qRound(GlyphPixels * scale * 1.1);
    layout()->setSpacing(qRound(Gap * scale));
    applyRowHeight();
    for (const Row &w : qAsConst(m_RowWidgets)) {
        w.button->layout()->setContentsMargins(qRound(6 * scale), 0, qRound(6 * scale), 0);
        for (QLabel *glyph : {w.icon, w.resend}) {
            QFont f = glyph->font();
            f.setPixelSize(qRound(GlyphPixels * scale));
            glyph->setFont(f);
            glyph->setFixedWidth(glyphWidth);
        }
        w.time->setFont(text);
        w.card->setFont(text);
        w.plate->setFont(bold);
        w.state->setFont(bold);
        // The columns are as wide as sample texts of full length, with 2 pixels to spare, so they
        // line up from row to row whatever the rows hold.
        w.time->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 2);
        w.plate->setFixedWidth(boldMetrics.horizontalAdvance(QStringLiteral("京A12345D")) + 2);
        w.card->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("65535")) + 2);
    }
    // The state takes the rest of the row; a long reason is cut, the time of a sent row never, unless
    // the column is too narrow for it: then the word is what stays.
    // As wide as the usual states say themselves: sent today, or refused by the server.
    BindingHistoryRow sent;
    // Sample rows go through stateText(), so the width follows the wording really shown.
    sent.state = db::storedWord(db::BindingState::Sent);
    sent.stateAt = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    BindingHistoryRow refused;
    refused.state = db::storedWord(db::BindingState::Refused);
    refused.reason = db::stationRefusalReason();
    m_LongStateWidth = std::max(boldMetrics.horizontalAdvance(stateText(sent)),
                           boldMetrics.horizontalAdvance(stateText(refused)))
        + 4;
    m_ShortStateWidth = boldMetrics.horizontalAdvance(QStringLiteral("已发送")) + 4;
    const Row &first = m_RowWidgets.first();
    const QMargins margins = first.button->layout()->contentsMargins();
    const int spacing = qRound(8 * scale);
    // The 4 is the border, 2 pixels on each side, and six columns have five gaps. At scale 1 that
    // is 12 for margins, 4 for the border, 44 for two glyphs and 40 for gaps: 100 pixels besides
    // the texts.
    m_FullWidth = margins.left() + margins.right() + 4 + 2 * glyphWidth + first.time->minimumWidth()
        + first.plate->minimumWidth() + first.card->minimumWidth() + m_LongStateWidth + 5 * spacing;
    // Without the time there are four gaps, of 4 pixels each: 76 pixels at scale 1 besides plate,
    // card and word.
    m_CompactWidth = margins.left() + margins.right() + 4 + 2 * glyphWidth + first.plate->minimumWidth()
        + first.card->minimumWidth() + m_ShortStateWidth + 4 * qRound(4 * scale);
    // Forced, because the new widths and spacing must reach the rows even when the arrangement
    // stays the same.
    fitColumns(true);
    updateGeometry();
}

void RecentBindings::fitRowsInto(int height, int maxRowHeight)
{
    if (height <= 0) {
        m_FittedRowHeight = 0;
    } else {
        const int own = qRound(RowPixels * m_Scale);
        // The title and the rows shown have one gap per row between them. With 600 pixels, a title
        // of 20 and ten rows 4 apart, 540 remain, 54 for each row; a maxRowHeight of 50 makes it
        // 50.
        const int free = height - m_Title->sizeHint().height() - m_Visible * layout()->spacing();
        // The rows' own height wins over both limits, so in a low space the list may be higher
        // than asked.
        m_FittedRowHeight = std::max(own, std::min(free / m_Visible, maxRowHeight));
    }
    applyRowHeight();
    updateGeometry();
}

void RecentBindings::applyRowHeight()
{
    const int rowHeight = m_FittedRowHeight > 0 ? m_FittedRowHeight : qRound(RowPixels * m_Scale);
    // The theme gives every button a minimum height of its own; the rows' sheet sets theirs.
    setStyleSheet(kSheet.arg(StateBanner::badColour().name()).arg(rowHeight - 4));
    for (const Row &w : qAsConst(m_RowWidgets))
        w.button->setFixedHeight(rowHeight);
}

void RecentBindings::fitColumns(bool force)
{
    // Until rescale() has measured, m_FullWidth is 0 and the full arrangement stays.
    const bool compact = m_FullWidth > 0 && width() < m_FullWidth;
    if (compact == m_Compact && !force)
        return;
    m_Compact = compact;
    const int spacing = qRound((compact ? 4 : 8) * m_Scale);
    for (const Row &w : qAsConst(m_RowWidgets)) {
        w.time->setVisible(!compact);
        // Compact rows promise room for the bare word only; setFitted() then decides what the
        // label can show.
        w.state->setMinimumWidth(compact ? m_ShortStateWidth : m_LongStateWidth);
        w.button->layout()->setSpacing(spacing);
    }
}

void RecentBindings::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    fitColumns(false);
}

bool RecentBindings::eventFilter(QObject *watched, QEvent *e)
{
    // Labels that never went through setFitted(), the two glyphs, lack the property and are passed
    // over. The event itself goes on to the label.
    if (e->type() == QEvent::Resize && watched->property(FullText).isValid())
        refit(static_cast<QLabel *>(watched));
    return QFrame::eventFilter(watched, e);
}
