#ifndef MYHELPER_H
#define MYHELPER_H

// Window helpers of the station program.
//
// The pictures, themes and icon font live in the resource collection "image", compiled into the
// static library vidstation_core. Every program or test that uses this header calls
//     Q_INIT_RESOURCE(image);
// once, after creating its QApplication and outside any namespace, before the first box or theme.

#include "frmMessageBox.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QPalette>
#include <QScreen>
#include <QString>
#include <QWidget>

class myHelper
{
public:
    // Each box is modal, runs its own event loop and deletes itself when closed.
    static void ShowMessageBoxInfo(const QString &info)
    {
        frmMessageBox *msg = new frmMessageBox;
        msg->SetMessage(info, 0);
        msg->exec();
    }

    static void ShowMessageBoxError(const QString &info)
    {
        frmMessageBox *msg = new frmMessageBox;
        msg->SetMessage(info, 2);
        msg->exec();
    }

    // 1 when the operator pressed OK, 0 for Cancel, the title bar's cross, Escape or any other close.
    static int ShowMessageBoxQuesion(const QString &info)
    {
        frmMessageBox *msg = new frmMessageBox;
        msg->SetMessage(info, 1);
        return msg->exec() == 1 ? 1 : 0;
    }

    // A name without a theme file clears the application style sheet; the palette is set anyway.
    static void SetStyle(const QString &styleName)
    {
        QFile file(QStringLiteral(":/image/%1.css").arg(styleName));
        QString qss;
        if (file.open(QFile::ReadOnly))
            qss = QString::fromLatin1(file.readAll());
        qApp->setStyleSheet(qss);
        qApp->setPalette(QPalette(QColor(QStringLiteral("#F0F0F0"))));
    }

    // Centres on the whole virtual desktop; a window larger than it gets negative coordinates.
    static void FormInCenter(QWidget *frm)
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QSize desk = screen->virtualSize();
        frm->move(desk.width() / 2 - frm->width() / 2, desk.height() / 2 - frm->height() / 2);
    }
};

#endif // MYHELPER_H
