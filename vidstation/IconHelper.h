#ifndef ICONHELPER_H
#define ICONHELPER_H

#include <QFont>
#include <QObject>

#include <atomic>

class QLabel;
class QPushButton;

// The one holder of the icon font (Font Awesome, from the resource collection "image").
class IconHelper : public QObject
{
    Q_OBJECT

public:
    static IconHelper *Instance();
    ~IconHelper() override;

    // Shows glyph c at size points; the widget keeps its own copy of the font.
    void SetIcon(QLabel *lab, QChar c, int size);
    void SetIcon(QPushButton *btn, QChar c, int size);

private:
    explicit IconHelper(QObject *parent);

    QFont iconFont;
    static std::atomic<IconHelper *> _instance;
};

#endif // ICONHELPER_H
