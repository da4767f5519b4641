/*
 * Event filters on a widget and its top-level window drive one callback. A window resize calls it
 * directly; a show or parent change of the widget goes through follow(), which first moves the
 * window filter if the window differs.
 */
#include "WindowSizeWatch.h"

#include <QEvent>
#include <QWidget>

WindowSizeWatch::WindowSizeWatch(QWidget *widget, std::function<void()> changed)
    : QObject(widget)
    , m_Widget(widget)
    , m_Changed(std::move(changed))
{
    widget->installEventFilter(this);
    // Runs the callback before the constructor returns, so whatever it uses must exist by then.
    follow();
}

void WindowSizeWatch::follow()
{
    QWidget *window = m_Widget->window();
    if (m_Window != window) {
        // A widget that is its own window keeps the filter it always has.
        if (m_Window && m_Window != m_Widget)
            m_Window->removeEventFilter(this);
        m_Window = window;
        m_Window->installEventFilter(this);
    }
    m_Changed();
}

bool WindowSizeWatch::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_Window && e->type() == QEvent::Resize)
        m_Changed();
    else if (watched == m_Widget && (e->type() == QEvent::Show || e->type() == QEvent::ParentChange))
        follow();
    return false;
}
