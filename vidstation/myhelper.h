#ifndef MYHELPER_H
#define MYHELPER_H

// Window helpers of the station program.
//
// The pictures, themes and icon font live in the resource collection "image", compiled into the
// static library station_kit. Every program or test that uses this header calls
//     Q_INIT_RESOURCE(image);
// once, after creating its QApplication and outside any namespace, before the first box or theme.

#include <QFont>
#include <QString>

#include <functional>

class QObject;

class QWidget;

class myHelper
{
public:
    // Each box is modal, runs its own event loop and deletes itself when closed. It opens centred
    // on window, or on the station window open now when none is given (see StationWindow).
    static void ShowMessageBoxInfo(const QString &info, QWidget *window = nullptr);
    static void ShowMessageBoxError(const QString &info, QWidget *window = nullptr);
    // 1 when the operator pressed OK, 0 for Cancel, the title bar's cross, Escape or any other close.
    // okText names what OK does ("退出"); Cancel is the default.
    static int ShowMessageBoxQuesion(
        const QString &info, QWidget *window = nullptr, const QString &okText = QString());

    // For what a link or the reader reports: the box opens once the event loop is back, without an
    // event loop of its own, so the notification's handler returns and the links keep reading.
    // While a box with the same text is open (or about to open), a repeat is dropped and logged.
    static void PostMessageBoxInfo(const QString &info);
    static void PostMessageBoxError(const QString &info);
    // A question that opens once the event loop is back, without an event loop of its own; its
    // buttons read okText and cancelText (the default). `answered` runs later, from the event loop,
    // with true for okText and false for every other way of closing, unless `context` is gone.
    static void PostMessageBoxQuesion(const QString &info, const QString &okText, const QString &cancelText,
        QObject *context, std::function<void(bool)> answered);
    // A posted box with this text is open or about to open.
    static bool isPostedMessageBoxOpen(const QString &info);

    // A name without a theme file clears the application style sheet; the palette is set anyway.
    // In kiosk mode the theme is applied without its hover rules.
    static void SetStyle(const QString &styleName);
    // Kiosk mode: a touch leaves the pointer where it touched, so hover colours would stick to the last
    // button touched. Switching re-applies the theme last set.
    static void SetKioskMode(bool on);
    static bool IsKioskMode();
    // The sheet with every selector that names a hover state removed (a rule left without selectors
    // goes entirely); for sheets a window sets itself, such as the login dialog's.
    static QString WithoutHover(const QString &sheet);

    // A font family installed here that draws Chinese and Latin letters alike: "Microsoft YaHei" where
    // it is, else the first with Chinese. A text in it is drawn in one font throughout.
    static QString ChineseFontFamily();
    // The smallest pixel size from fromPixels on at which sample is drawn at least drawnPixels high
    // in this font (fonts differ in how much of their height a glyph fills); lastPixels if none below.
    static int pixelSizeForDrawnHeight(
        QFont font, const QString &sample, int drawnPixels, int fromPixels, int lastPixels);

    // Centres on the whole virtual desktop; a window larger than it gets negative coordinates.
    static void FormInCenter(QWidget *frm);
    // Centres on window (its frame), or on the primary screen's free area when window is null.
    static void FormInCenter(QWidget *frm, const QWidget *window);
    // The station's window the boxes belong to: the active window unless it is a message box, else the
    // largest visible top-level window that is not a message box; null when there is none.
    static QWidget *StationWindow();
    // Factor of a window's size over the smallest supported one, 800 x 600 (never below 1); of the
    // primary screen when window is null. Sizes stated for 800 x 600 are multiplied by it.
    static qreal UiScale(const QWidget *window);
    // The binding page's scale: its controls grow by less than the window, so that the fields, the
    // keyboard and ten recent bindings fit together from 1024 x 768 on.
    static qreal PageScale(const QWidget *window);

private:
    static void post(const QString &info, int type);
};

#endif // MYHELPER_H
