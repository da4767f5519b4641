#ifndef DISPLAYCHECK_H
#define DISPLAYCHECK_H

#include <QByteArray>
#include <QString>

// Whether a window program started without a display would fail in Qt's X11 or Wayland plug-in,
// which aborts the process. Asked before the application object exists, so that the program can
// say so in one line and end with a status of its own. Other plug-ins (offscreen, a framebuffer,
// VNC) and other systems than Linux and the BSDs are left alone.
class DisplayCheck
{
public:
    // `platform`: QT_QPA_PLATFORM (empty: Qt's default, xcb); the two display variables.
    static bool missing(
        const QByteArray &platform, const QByteArray &display, const QByteArray &waylandDisplay);
    // The same for this process's environment.
    static bool missing();
    // The line to print, for example "vidstation: no display (DISPLAY and WAYLAND_DISPLAY are not set)".
    static QString message(const QString &program);
};

#endif // DISPLAYCHECK_H
