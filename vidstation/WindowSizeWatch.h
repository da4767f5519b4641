#ifndef WINDOWSIZEWATCH_H
#define WINDOWSIZEWATCH_H

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Calls back whenever the window holding a widget changes its size, once at the start, and again when
// the widget is shown or moved into another window: parts of a page whose sizes are stated for
// 800 x 600 follow the window they are in, also while they are hidden and only keep their room.
class WindowSizeWatch : public QObject
{
public:
    // Owned by `widget`.
    WindowSizeWatch(QWidget *widget, std::function<void()> changed);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void follow();

    QWidget *m_Widget;
    QPointer<QWidget> m_Window;
    std::function<void()> m_Changed;
};

#endif // WINDOWSIZEWATCH_H
