#ifndef PAGESCALER_H
#define PAGESCALER_H

#include <QObject>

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

    // Runs at each size change of the window; does nothing while nothing changed.
    void rescale();

private:
    void arrange(bool tall);

    Ui::MainWindow *m_ui;
    BindingPage *m_page;
    QWidget *m_window;
    QSpacerItem *m_pageFiller = nullptr;
    // Below 740 pixels the confirmation stands under the keyboard: the fields' column is full.
    QVBoxLayout *m_keyboardColumn = nullptr;
    qreal m_scale = 0;
    int m_arrangement = -1; // -1 not yet arranged, 0 keyboard beside the fields, 1 fields above the keyboard
};

} // namespace vidstation

#endif // PAGESCALER_H
