#ifndef MYHELPER_H
#define MYHELPER_H

// Window helpers of the station program.
//
// The pictures, themes and icon font live in the resource collection "image", compiled into the
// static library station_kit. Every program or test that uses this header calls
//     Q_INIT_RESOURCE(image);
// once, after creating its QApplication and outside any namespace, before the first box or theme.

#include <QString>

#include <functional>

class QObject;

class QWidget;

class myHelper
{
public:
    // Each box is modal, runs its own event loop and deletes itself when closed.
    static void ShowMessageBoxInfo(const QString &info);
    static void ShowMessageBoxError(const QString &info);
    // 1 when the operator pressed OK, 0 for Cancel, the title bar's cross, Escape or any other close.
    static int ShowMessageBoxQuesion(const QString &info);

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
    static void SetStyle(const QString &styleName);

    // Centres on the whole virtual desktop; a window larger than it gets negative coordinates.
    static void FormInCenter(QWidget *frm);

private:
    static void post(const QString &info, int type);
};

#endif // MYHELPER_H
