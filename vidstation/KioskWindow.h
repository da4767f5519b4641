#ifndef KIOSKWINDOW_H
#define KIOSKWINDOW_H

#include <QSize>

class QWidget;

// The station window's geometry. Kiosk mode: full screen on the primary screen, frameless, so the
// operator has no window-frame buttons to touch by mistake. Otherwise: a normal window with its frame,
// resizable, never smaller than the smallest supported panel.
class KioskWindow
{
public:
    static QSize minimumSize() { return QSize(800, 600); }

    // Sets flags, size limits and the window state; shows the window when it was shown before.
    static void apply(QWidget *window, bool kiosk);
    // apply, then shows the window.
    static void show(QWidget *window, bool kiosk);

private:
    KioskWindow() = delete;
};

#endif // KIOSKWINDOW_H
