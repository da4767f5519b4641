/*
 * Fills four combo boxes with the ports found at construction, then edits them one name at a time
 * as ComChange::comStatus reports changes. On Windows the widget also gives its window handle to
 * the watcher and logs device messages. Its nativeEvent() returns false throughout, so Qt goes on
 * handling every message.
 */
#include "PortTest.h"
#include "ui_PortTest.h"

#include "ComChange.h"

#include <QComboBox>
#include <QDebug>

PortTest::PortTest(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PortTest)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("获取所有可用串口；串口热插拔监测。"));

    ComChange *watcher = ComChange::getInstance();
#ifdef Q_OS_WIN
    // winId() creates the native window here, so its messages can be matched.
    watcher->setHWND(reinterpret_cast<HWND>(winId()));
#endif
    // Connected before watch() is called, so a report that the call sets off already finds its
    // receiver.
    connect(watcher, &ComChange::comStatus, this, &PortTest::on_comStatus);
    watcher->watch(this);

    const QStringList ports = ComChange::getAvailablePort();
    for (QComboBox *box : {ui->comboBox, ui->comboBox_2, ui->comboBox_3, ui->comboBox_4})
        box->addItems(ports);
}

PortTest::~PortTest()
{
    delete ui;
}

void PortTest::on_comStatus(QString name, bool flag)
{
    for (QComboBox *box : {ui->comboBox, ui->comboBox_2, ui->comboBox_3, ui->comboBox_4}) {
        if (flag) {
            box->addItem(name);
        } else {
            // The whole name must match, so removing COM1 leaves COM10 in the list; -1 means this
            // box has no such entry.
            const int index = box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0)
                box->removeItem(index);
        }
    }
}

bool PortTest::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    Q_UNUSED(eventType)
    Q_UNUSED(result)
#ifdef Q_OS_WIN
    const MSG *msg = static_cast<const MSG *>(message);
    if (!msg || msg->message != WM_DEVICECHANGE)
        return false;
    qDebug() << "WM_DEVICECHANGE wParam" << Qt::hex << quintptr(msg->wParam);
    QString name;
    bool flag = false;
    if (ComChange::readPortMessage(msg, &name, &flag))
        qDebug() << (flag ? "port arrived:" : "port removed:") << name;
#else
    Q_UNUSED(message)
#endif
    return false;
}
