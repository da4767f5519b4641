#include "StateBanner.h"

#include "IconHelper.h"
#include "WindowSizeWatch.h"
#include "myhelper.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {
// Sizes in an 800 x 600 window.
const int GlyphPixels = 24;
const int GlyphDrawnPixels = 20;
const int TextPixels = 20;
const int Gap = 12;

// Font Awesome glyphs.
const QChar ReaderGlyph(0xf09d);     // credit card
const QChar ReaderLostGlyph(0xf127); // broken chain
const QChar LinkUpGlyph(0xf058);     // check in a circle
const QChar LinkWaitGlyph(0xf021);   // arrows in a circle
const QChar LinkDownGlyph(0xf057);   // cross in a circle
const QChar PendingGlyph(0xf093);    // upload
const QChar RefusedGlyph(0xf05e);    // ban
const QChar FaultGlyph(0xf071);      // warning triangle
} // namespace

StateBanner::StateBanner(QWidget *parent)
    : QFrame(parent)
    , m_row(nullptr)
    , m_scale(0)
{
    m_serverDown.timer = new QTimer(this);
    m_readerDown.timer = new QTimer(this);
    for (QTimer *timer : {m_serverDown.timer, m_readerDown.timer}) {
        timer->setSingleShot(true);
        timer->setInterval(DefaultAdviceDelayMs);
        connect(timer, &QTimer::timeout, this, &StateBanner::showFault);
    }
    setObjectName(QStringLiteral("StateBanner"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *lay = new QVBoxLayout(this);
    m_row = new QHBoxLayout;
    lay->addLayout(m_row);
    m_reader = addItem(QStringLiteral("Reader"), m_row);
    m_server = addItem(QStringLiteral("Server"), m_row);
    m_bindings = addItem(QStringLiteral("Bindings"), m_row);
    m_row->addStretch(1);
    // A fault's text may be long: it has a line of its own and wraps there.
    m_fault = addItem(QStringLiteral("Fault"), lay);
    m_fault.text->setWordWrap(true);
    m_fault.text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_fault.text->installEventFilter(this);

    setReaderOk(false);
    setServerState(ServerState::Connecting);
    setPending(0, 0);
    setFault(QString());
    // The window's size sets the scale; the banner itself may keep its height when the window grows.
    new WindowSizeWatch(this, [this] { rescale(); });
}

StateBanner::Item StateBanner::addItem(const QString &name, QBoxLayout *into)
{
    Item item;
    item.box = new QWidget(this);
    item.box->setObjectName(QStringLiteral("wid_%1").arg(name));
    auto *lay = new QHBoxLayout(item.box);
    lay->setContentsMargins(0, 0, 0, 0);
    item.icon = new QLabel(item.box);
    item.icon->setObjectName(QStringLiteral("lab_%1Icon").arg(name));
    item.icon->setAlignment(Qt::AlignCenter);
    item.text = new QLabel(item.box);
    item.text->setObjectName(QStringLiteral("lab_%1Text").arg(name));
    lay->addWidget(item.icon);
    lay->addWidget(item.text);
    lay->addStretch(0);
    into->addWidget(item.box);
    return item;
}

QColor StateBanner::goodColour()
{
    return QColor(0x2E, 0x7D, 0x32);
}

QColor StateBanner::waitColour()
{
    return QColor(0xE6, 0x6A, 0x00);
}

QColor StateBanner::badColour()
{
    return QColor(0xC6, 0x28, 0x28);
}

void StateBanner::setItem(const Item &item, QChar glyph, const QString &words, const QColor &colour)
{
    item.icon->setText(QString(glyph));
    if (m_scale > 0)
        fitGlyph(item.icon);
    item.text->setText(words);
    const QString sheet = QStringLiteral("color:%1;").arg(colour.name());
    item.icon->setStyleSheet(sheet);
    item.text->setStyleSheet(sheet);
    item.box->setAccessibleName(words);
}

void StateBanner::setAdviceDelay(int ms)
{
    m_serverDown.timer->setInterval(ms);
    m_readerDown.timer->setInterval(ms);
}

int StateBanner::adviceDelay() const
{
    return m_serverDown.timer->interval();
}

bool StateBanner::DownWatch::advised() const
{
    return down && !timer->isActive();
}

void StateBanner::watchDown(DownWatch &watch, bool down)
{
    // Repeated reports of the same state neither restart the wait nor take the advice away.
    const bool advised = watch.advised();
    if (down && !watch.down)
        watch.timer->start();
    if (!down)
        watch.timer->stop();
    watch.down = down;
    if (advised && !down)
        showFault();
}

void StateBanner::setReaderOk(bool ok)
{
    watchDown(m_readerDown, !ok);
    if (ok)
        setItem(m_reader, ReaderGlyph, QStringLiteral("读卡器 正常"), goodColour());
    else
        setItem(m_reader, ReaderLostGlyph, QStringLiteral("读卡器 断开"), badColour());
}

void StateBanner::setServerState(ServerState state, const QDateTime &since)
{
    watchDown(m_serverDown, state == ServerState::Disconnected);
    switch (state) {
    case ServerState::Connected:
        setItem(m_server, LinkUpGlyph, QStringLiteral("服务器 已连接"), goodColour());
        break;
    case ServerState::Connecting:
        setItem(m_server, LinkWaitGlyph, QStringLiteral("服务器 正在连接"), waitColour());
        break;
    case ServerState::Disconnected: {
        QString words = QStringLiteral("服务器 未连接");
        if (since.isValid()) {
            // A link down since an earlier day says which day.
            const QString format = since.date() == QDate::currentDate() ? QStringLiteral("hh:mm")
                                                                        : QStringLiteral("MM-dd hh:mm");
            words = QStringLiteral("服务器 %1 起未连接").arg(since.toString(format));
        }
        setItem(m_server, LinkDownGlyph, words, badColour());
        break;
    }
    }
}

void StateBanner::setPending(int pending, int refused, bool troubled)
{
    // Waiting rows turn red once any was refused or the sender cannot get them out.
    if (pending > 0) {
        setItem(m_bindings, PendingGlyph, QStringLiteral("待发送 %1").arg(pending),
            refused > 0 || troubled ? badColour() : waitColour());
        m_bindings.box->setVisible(true);
    } else if (refused > 0) {
        setItem(m_bindings, RefusedGlyph, QStringLiteral("被拒绝 %1").arg(refused), badColour());
        m_bindings.box->setVisible(true);
    } else {
        setItem(m_bindings, PendingGlyph, QString(), goodColour());
        m_bindings.box->setVisible(false);
    }
}

void StateBanner::setFault(const QString &text)
{
    m_faultText = text;
    showFault();
}

void StateBanner::showFault()
{
    QStringList lines;
    if (!m_faultText.isEmpty())
        lines << m_faultText;
    if (m_serverDown.advised())
        lines << QStringLiteral("请检查网络或联系技术人员");
    if (m_readerDown.advised())
        lines << QStringLiteral("请检查读卡器连接");
    const QString text = lines.join(QLatin1Char('\n'));
    const bool appears = m_fault.box->isHidden() && !text.isEmpty();
    setItem(m_fault, FaultGlyph, text, badColour());
    m_fault.box->setVisible(!text.isEmpty());
    // A label not laid out yet has a width of its own making, too narrow: wrapped at it, the text would
    // ask for more height than the page has. Until its line is laid out it takes the banner's width.
    fitFaultText(appears);
}

void StateBanner::fitFaultText(bool beforeLayout)
{
    QLabel *label = m_fault.text;
    const QFontMetrics fm(label->font());
    int width = label->contentsRect().width();
    if (beforeLayout) {
        // The line spans the banner beside its glyph.
        const QMargins margins = layout()->contentsMargins();
        width = contentsRect().width() - margins.left() - margins.right() - m_fault.icon->sizeHint().width()
            - m_fault.box->layout()->spacing();
    }
    width = std::max(1, width);
    const int height = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, label->text()).height()
        + label->height() - label->contentsRect().height();
    if (label->minimumHeight() != height)
        label->setMinimumHeight(height);
}

void StateBanner::rescale()
{
    const qreal scale = myHelper::UiScale(window());
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    layout()->setSpacing(qRound(Gap / 2 * scale));
    m_row->setSpacing(qRound(2 * Gap * scale));
    QFont words = font();
    words.setBold(true);
    // At least TextPixels, and large enough that the Chinese words are drawn 20 px high (fonts
    // differ in how much of their height a glyph fills).
    const int from = qRound(TextPixels * scale);
    words.setPixelSize(myHelper::pixelSizeForDrawnHeight(
        words, QStringLiteral("服务器读卡器"), qRound(GlyphDrawnPixels * scale), from, from + 19));
    for (const Item *item : {&m_reader, &m_server, &m_bindings, &m_fault}) {
        IconHelper::Instance()->SetIcon(item->icon, item->icon->text().at(0), 12);
        fitGlyph(item->icon);
        item->text->setFont(words);
        item->box->layout()->setSpacing(qRound(Gap / 2 * scale));
    }
}

void StateBanner::fitGlyph(QLabel *icon) const
{
    // The glyphs differ in height (the card is flat): each is drawn at least GlyphDrawnPixels high.
    QFont glyph = icon->font();
    const int from = qRound(GlyphPixels * m_scale);
    glyph.setPixelSize(myHelper::pixelSizeForDrawnHeight(
        glyph, icon->text(), qRound(GlyphDrawnPixels * m_scale), from, from + 19));
    icon->setFont(glyph);
}

bool StateBanner::eventFilter(QObject *watched, QEvent *e)
{
    // Nested layouts do not pass a wrapped label's height on reliably: ask for it at the width it got.
    if (watched == m_fault.text && (e->type() == QEvent::Resize || e->type() == QEvent::FontChange))
        fitFaultText();
    return QFrame::eventFilter(watched, e);
}
