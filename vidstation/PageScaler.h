#ifndef PAGESCALER_H
#define PAGESCALER_H

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVector>

class QHBoxLayout;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

namespace vidstation {

namespace Ui {
class MainWindow;
}

class BindingPage;

// Sizes and fonts of the main window's pages for the window's size, and the binding page's
// arrangement for its shape. Sizes are stated for 800 x 600.
class PageScaler : public QObject
{
    Q_OBJECT

public:
    PageScaler(Ui::MainWindow *ui, BindingPage *page, QWidget *window);
    ~PageScaler() override;

    // Runs at each size change of the window; does nothing while nothing changed.
    void rescale();

private:
    struct Sizes
    {
        QSize key;
        int field = 0;
        int bindHeight = 0;
        int bindWidth = 0;
        int listWidth = 0;
        // Room left of the keyboard and right of the list.
        int side = 0;
    };

    void arrange(bool tall);
    // Fields above the keyboard: keys, fields and the recent list as large as the window allows.
    Sizes tallSizes(int gap) const;
    // The banner's height with room for a fault.
    int bannerRoom() const;

    Ui::MainWindow *m_ui;
    BindingPage *m_page;
    QWidget *m_window;
    QSpacerItem *m_pageFiller = nullptr;
    // Below 740 pixels the confirmation stands under the keyboard: the fields' column is full.
    QPointer<QVBoxLayout> m_keyboardColumn;
    // Under the fields beside the keyboard; above it "绑定" stands beside the fields.
    QPointer<QHBoxLayout> m_buttons;
    qreal m_scale = 0;
    // What the sizes were made for: the window's size, the list's widths, the banner's and the
    // confirmation's heights.
    QVector<int> m_room;
    int m_arrangement = -1; // -1 not yet arranged, 0 keyboard beside the fields, 1 fields above the keyboard
};

} // namespace vidstation

#endif // PAGESCALER_H
