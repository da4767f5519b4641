/*
 * Opens the station's message boxes, applies its theme, and works out fonts, window positions and
 * scale factors. The blocking boxes run their own event loop, while the posted ones are queued to
 * the application's loop and report back through signals. Both kinds use frmMessageBox, which
 * calls back into this code for its scale, its host window and its centring. The theme name and
 * the kiosk flag are kept together, so that a change of either applies the sheet again. The code
 * works with widgets and therefore belongs on the GUI thread.
 */
#include "myhelper.h"

#include "frmMessageBox.h"

#include <QApplication>
#include <QColor>
#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPalette>
#include <QScreen>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace {
// Texts of the posted boxes open or queued now; a handful at most.
QSet<QString> &postedTexts()
{
    static QSet<QString> texts;
    return texts;
}

bool kioskMode = false;
QString lastStyle;
bool styleSet = false;
} // namespace

void myHelper::ShowMessageBoxInfo(const QString &info, QWidget *window)
{
    frmMessageBox *msg = new frmMessageBox;
    msg->SetHostWindow(window);
    msg->SetMessage(info, 0);
    msg->exec();
}

void myHelper::ShowMessageBoxError(const QString &info, QWidget *window)
{
    frmMessageBox *msg = new frmMessageBox;
    msg->SetHostWindow(window);
    msg->SetMessage(info, 2);
    msg->exec();
}

int myHelper::ShowMessageBoxQuesion(const QString &info, QWidget *window, const QString &okText)
{
    frmMessageBox *msg = new frmMessageBox;
    msg->SetHostWindow(window);
    msg->SetMessage(info, 1);
    if (!okText.isEmpty())
        msg->SetButtonTexts(okText, QStringLiteral("取消"));
    // The box deletes itself on closing, so msg must not be touched after exec(); only the
    // returned result is used.
    return msg->exec() == 1 ? 1 : 0;
}

void myHelper::PostMessageBoxInfo(const QString &info)
{
    post(info, 0);
}

void myHelper::PostMessageBoxError(const QString &info)
{
    post(info, 2);
}

bool myHelper::isPostedMessageBoxOpen(const QString &info)
{
    return postedTexts().contains(info);
}

void myHelper::post(const QString &info, int type)
{
    if (postedTexts().contains(info)) {
        qDebug().noquote() << "message box already open, repeat dropped:" << info;
        return;
    }
    // Registered before the box exists, so that a repeat posted before the event loop runs is
    // dropped as well.
    postedTexts().insert(info);
    QMetaObject::invokeMethod(
        qApp,
        [info, type] {
            frmMessageBox *msg = new frmMessageBox;
            // Tied to the box's destruction rather than to a button, so every way of closing frees
            // the text for a later post.
            QObject::connect(msg, &QObject::destroyed, qApp, [info] { postedTexts().remove(info); });
            msg->SetMessage(info, type);
            msg->setWindowModality(Qt::ApplicationModal);
            msg->show();
        },
        Qt::QueuedConnection);
}

void myHelper::PostMessageBoxQuesion(const QString &info, const QString &okText, const QString &cancelText,
    QObject *context, std::function<void(bool)> answered)
{
    // With context as the receiver, the box does not open if context is destroyed before the
    // queued call runs. The connection to finished below has the same receiver, so an answer given
    // after its destruction is not delivered.
    QMetaObject::invokeMethod(
        context,
        [info, okText, cancelText, context, answered] {
            frmMessageBox *msg = new frmMessageBox;
            msg->SetMessage(info, 1);
            msg->SetButtonTexts(okText, cancelText);
            // Queued: the answer is handled after the box's own button handler has returned.
            QObject::connect(
                msg, &QDialog::finished, context, [answered](int result) { answered(result == 1); },
                Qt::QueuedConnection);
            msg->setWindowModality(Qt::ApplicationModal);
            msg->show();
            msg->activateWindow();
        },
        Qt::QueuedConnection);
}

void myHelper::SetStyle(const QString &styleName)
{
    // The name is remembered, not the sheet, so that SetKioskMode can load the full theme again,
    // with its hover rules, when kiosk mode ends.
    lastStyle = styleName;
    styleSet = true;
    QFile file(QStringLiteral(":/image/%1.css").arg(styleName));
    QString qss;
    if (file.open(QFile::ReadOnly))
        qss = QString::fromLatin1(file.readAll());
    qApp->setStyleSheet(kioskMode ? WithoutHover(qss) : qss);
    qApp->setPalette(QPalette(QColor(QStringLiteral("#F0F0F0"))));
}

void myHelper::SetKioskMode(bool on)
{
    if (kioskMode == on)
        return;
    kioskMode = on;
    // Before the first SetStyle only the flag changes; that call then reads it.
    if (styleSet)
        SetStyle(lastStyle);
}

bool myHelper::IsKioskMode()
{
    return kioskMode;
}

// Copies the sheet rule by rule, splitting each selector list at its commas. For "A:hover,B{x}"
// the kept list is "B" and the output "B{x}"; "A:hover{x}" gives nothing. Rules are taken as flat:
// each ends at the first closing brace after its opening one.
QString myHelper::WithoutHover(const QString &sheet)
{
    QString out;
    out.reserve(sheet.size());
    int pos = 0;
    while (pos < sheet.size()) {
        const int open = sheet.indexOf(QLatin1Char('{'), pos);
        const int close = open < 0 ? -1 : sheet.indexOf(QLatin1Char('}'), open);
        // No complete rule is left: the rest is copied unchanged, which also ends the loop for
        // text without braces.
        if (close < 0) {
            out += sheet.midRef(pos);
            break;
        }
        const QString head = sheet.mid(pos, open - pos);
        // Keep what precedes the selectors (line ends, a byte-order mark) as it was.
        int lead = 0;
        while (lead < head.size() && (head.at(lead).isSpace() || head.at(lead) == QChar(0xFEFF)))
            ++lead;
        QStringList kept;
        const QStringList selectors = head.mid(lead).split(QLatin1Char(','));
        for (const QString &selector : selectors) {
            if (!selector.contains(QLatin1String(":hover"), Qt::CaseInsensitive))
                kept << selector;
        }
        if (!kept.isEmpty())
            out += head.leftRef(lead) + kept.join(QLatin1Char(',')) + sheet.midRef(open, close + 1 - open);
        pos = close + 1;
    }
    return out;
}

int myHelper::pixelSizeForDrawnHeight(
    QFont font, const QString &sample, int drawnPixels, int fromPixels, int lastPixels)
{
    for (int size = fromPixels; size < lastPixels; ++size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).tightBoundingRect(sample).height() >= drawnPixels)
            return size;
    }
    // lastPixels itself is never measured, it is the fallback. The maximum matters when the range
    // is reversed: from 20 to 10 the loop does not run and 20 is returned.
    return std::max(fromPixels, lastPixels);
}

QString myHelper::ChineseFontFamily()
{
    // Looked up once per process, at the first call, which needs the application object to exist;
    // fonts installed later are not noticed.
    static const QString family = [] {
        const QFontDatabase fonts;
        for (const QString &wanted :
            {QStringLiteral("Microsoft YaHei"), QStringLiteral("Microsoft YaHei UI")})
            if (fonts.hasFamily(wanted))
                return wanted;
        const QStringList chinese = fonts.families(QFontDatabase::SimplifiedChinese);
        return chinese.isEmpty() ? QStringLiteral("Microsoft YaHei") : chinese.first();
    }();
    return family;
}

void myHelper::FormInCenter(QWidget *frm)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize desk = screen->virtualSize();
    frm->move(desk.width() / 2 - frm->width() / 2, desk.height() / 2 - frm->height() / 2);
}

void myHelper::FormInCenter(QWidget *frm, const QWidget *window)
{
    QRect area;
    if (window) {
        area = window->window()->frameGeometry();
    } else {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        area = screen->availableGeometry();
    }
    // The frame's size is used, not the client area's, to match the window's frame. A box 300 wide
    // over a window at x 100 and 800 wide goes to 100 + 500 / 2 = 350.
    const QSize size = frm->frameGeometry().size();
    frm->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

QWidget *myHelper::StationWindow()
{
    QWidget *active = QApplication::activeWindow();
    // When a message box is active, the search below finds the window behind it, so a second box
    // is not centred on the first.
    if (active && !qobject_cast<frmMessageBox *>(active) && active->isVisible())
        return active;
    QWidget *best = nullptr;
    qint64 bestArea = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qobject_cast<frmMessageBox *>(w) || w->windowType() == Qt::Popup
            || w->windowType() == Qt::ToolTip)
            continue;
        // Widened before multiplying, so the product cannot overflow an int. The strict comparison
        // keeps the first of equally large windows and passes over one with no area.
        const qint64 area = qint64(w->width()) * w->height();
        if (area > bestArea) {
            best = w;
            bestArea = area;
        }
    }
    return best;
}

qreal myHelper::UiScale(const QWidget *window)
{
    QSize size;
    if (window)
        size = window->window()->size();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = screen->size();
    if (size.isEmpty())
        return 1.0;
    // The tighter direction decides, so that scaled contents fit both ways: 1920 x 1080 gives
    // min(2.4, 1.8) = 1.8, and 1024 x 600 gives 1.
    return std::max(1.0, std::min(size.width() / 800.0, size.height() / 600.0));
}

qreal myHelper::PageScale(const QWidget *window)
{
    // Only 30 % of the growth beyond 1 is taken: a window scale of 1.8 becomes 1 + 0.8 * 0.3 =
    // 1.24, and 1 stays 1.
    return 1 + (UiScale(window) - 1) * 0.3;
}
