#include "frmMessageBox.h"
#include "ui_frmMessageBox.h"

#include "IconHelper.h"
#include "myhelper.h"

#include <QMouseEvent>

frmMessageBox::frmMessageBox(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::frmMessageBox)
    , mousePressed(false)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    IconHelper::Instance()->SetIcon(ui->lab_Ico, QChar(0xf015), 12);
    IconHelper::Instance()->SetIcon(ui->btnMenu_Close, QChar(0xf00d), 10);
    connect(ui->btnMenu_Close, &QPushButton::clicked, this, &frmMessageBox::close);
    connect(ui->btnCancel, &QPushButton::clicked, this, &frmMessageBox::close);
    myHelper::FormInCenter(this);
}

frmMessageBox::~frmMessageBox()
{
    delete ui;
}

void frmMessageBox::SetMessage(const QString &msg, int type)
{
    switch (type) {
    case 0:
        ui->labIcoMain->setStyleSheet(QStringLiteral("border-image: url(:/image/info.png);"));
        ui->lab_Title->setText(QStringLiteral("提示"));
        break;
    case 1:
        ui->labIcoMain->setStyleSheet(QStringLiteral("border-image: url(:/image/question.png);"));
        ui->lab_Title->setText(QStringLiteral("询问"));
        break;
    case 2:
        ui->labIcoMain->setStyleSheet(QStringLiteral("border-image: url(:/image/error.png);"));
        ui->lab_Title->setText(QStringLiteral("错误"));
        break;
    default:
        break;
    }
    ui->labInfo->setText(msg);
}

void frmMessageBox::SetButtonTexts(const QString &okText, const QString &cancelText)
{
    ui->btnOk->setText(okText);
    ui->btnCancel->setText(cancelText);
    ui->btnOk->setAutoDefault(false);
    ui->btnCancel->setDefault(true);
    ui->btnCancel->setFocus();
}

void frmMessageBox::on_btnOk_clicked()
{
    done(1);
    close();
}

void frmMessageBox::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        mousePressed = true;
        mousePoint = e->globalPos() - pos();
        e->accept();
    }
}

void frmMessageBox::mouseReleaseEvent(QMouseEvent *)
{
    mousePressed = false;
}

void frmMessageBox::mouseMoveEvent(QMouseEvent *e)
{
    // A release outside the window may never arrive; a move with no button held must not drag.
    if (mousePressed && e->buttons() != Qt::NoButton) {
        move(e->globalPos() - mousePoint);
        e->accept();
    }
}
