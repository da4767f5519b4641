#include "IconHelper.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QStringList>

std::atomic<IconHelper *> IconHelper::_instance {nullptr};

IconHelper *IconHelper::Instance()
{
    static QMutex mutex;
    if (!_instance.load(std::memory_order_acquire)) {
        QMutexLocker locker(&mutex);
        if (!_instance.load(std::memory_order_relaxed))
            _instance.store(new IconHelper(QCoreApplication::instance()), std::memory_order_release);
    }
    return _instance.load(std::memory_order_acquire);
}

IconHelper::IconHelper(QObject *parent)
    : QObject(parent)
{
    const int fontId = QFontDatabase::addApplicationFont(QStringLiteral(":/image/fontawesome-webfont.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (families.isEmpty()) {
        // Only a build without the resource collection (or without Q_INIT_RESOURCE(image)) gets here;
        // the glyphs then show as the default font's replacement characters.
        qWarning("IconHelper: the icon font could not be loaded from :/image/fontawesome-webfont.ttf");
        return;
    }
    iconFont = QFont(families.first());
}

IconHelper::~IconHelper()
{
    // The application object owns this one; a later application must get a fresh object.
    IconHelper *self = this;
    _instance.compare_exchange_strong(self, nullptr);
}

void IconHelper::SetIcon(QLabel *lab, QChar c, int size)
{
    iconFont.setPointSize(size);
    lab->setFont(iconFont);
    lab->setText(c);
}

void IconHelper::SetIcon(QPushButton *btn, QChar c, int size)
{
    iconFont.setPointSize(size);
    btn->setFont(iconFont);
    btn->setText(c);
}
