/*
 * Switches a window between frameless full screen and a framed, resizable one; each branch
 * replaces the flags, size limits and full-screen state the other set.
 */
#include "KioskWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

void KioskWindow::apply(QWidget *window, bool kiosk)
{
    const bool wasVisible = window->isVisible();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (kiosk) {
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (screen) {
            window->setGeometry(screen->geometry());
            // The handle is null until the native window has been created.
            if (window->windowHandle())
                window->windowHandle()->setScreen(screen);
        }
        window->setWindowState(
            (window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowFullScreen);
    } else {
        window->setWindowFlags(Qt::Window);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->setMinimumSize(minimumSize());
        window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
        // Grows each side only where it falls short and never shrinks one: 1024 x 500 becomes 1024
        // x 600.
        window->resize(window->size().expandedTo(minimumSize()));
    }
    // Changing the flags hides a shown window.
    if (wasVisible)
        window->show();
}

void KioskWindow::show(QWidget *window, bool kiosk)
{
    apply(window, kiosk);
    window->show();
}
