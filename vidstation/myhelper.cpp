#include "myhelper.h"

#include "frmMessageBox.h"

#include <QApplication>
#include <QColor>
#include <QDebug>
#include <QFile>
#include <QPalette>
#include <QScreen>
#include <QSet>
#include <QWidget>

namespace {
// Texts of the posted boxes open or queued now; a handful at most.
QSet<QString> &postedTexts()
{
    static QSet<QString> texts;
    return texts;
}
}

void myHelper::ShowMessageBoxInfo(const QString &info)
{
    frmMessageBox *msg = new frmMessageBox;
    msg->SetMessage(info, 0);
    msg->exec();
}

void myHelper::ShowMessageBoxError(const QString &info)
{
    frmMessageBox *msg = new frmMessageBox;
    msg->SetMessage(info, 2);
    msg->exec();
}

int myHelper::ShowMessageBoxQuesion(const QString &info)
{
    frmMessageBox *msg = new frmMessageBox;
    msg->SetMessage(info, 1);
    return msg->exec() == 1 ? 1 : 0;
}

void myHelper::PostMessageBoxInfo(const QString &info)
{
    post(info, 0);
}

void myHelper::PostMessageBoxError(const QString &info)
{
    post(info, 2);
}

bool myHelper::isPostedMessageBoxOpen(const QString &info)
{
    return postedTexts().contains(info);
}

void myHelper::post(const QString &info, int type)
{
    if (postedTexts().contains(info)) {
        qDebug().noquote() << "message box already open, repeat dropped:" << info;
        return;
    }
    postedTexts().insert(info);
    QMetaObject::invokeMethod(
        qApp,
        [info, type] {
            frmMessageBox *msg = new frmMessageBox;
            QObject::connect(msg, &QObject::destroyed, qApp, [info] { postedTexts().remove(info); });
            msg->SetMessage(info, type);
            msg->setWindowModality(Qt::ApplicationModal);
            msg->show();
        },
        Qt::QueuedConnection);
}

void myHelper::PostMessageBoxQuesion(const QString &info, const QString &okText, const QString &cancelText,
                                     QObject *context, std::function<void(bool)> answered)
{
    QMetaObject::invokeMethod(
        context,
        [info, okText, cancelText, context, answered] {
            frmMessageBox *msg = new frmMessageBox;
            msg->SetMessage(info, 1);
            msg->SetButtonTexts(okText, cancelText);
            // Queued: the answer is handled after the box's own button handler has returned.
            QObject::connect(msg, &QDialog::finished, context, [answered](int result) { answered(result == 1); },
                             Qt::QueuedConnection);
            msg->setWindowModality(Qt::ApplicationModal);
            msg->show();
            msg->activateWindow();
        },
        Qt::QueuedConnection);
}

void myHelper::SetStyle(const QString &styleName)
{
    QFile file(QStringLiteral(":/image/%1.css").arg(styleName));
    QString qss;
    if (file.open(QFile::ReadOnly))
        qss = QString::fromLatin1(file.readAll());
    qApp->setStyleSheet(qss);
    qApp->setPalette(QPalette(QColor(QStringLiteral("#F0F0F0"))));
}

void myHelper::FormInCenter(QWidget *frm)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize desk = screen->virtualSize();
    frm->move(desk.width() / 2 - frm->width() / 2, desk.height() / 2 - frm->height() / 2);
}
