#include "frmMessageBox.h"
#include "ui_frmMessageBox.h"

#include "IconHelper.h"
#include "myhelper.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {
// Sizes in an 800 x 600 window.
const int ButtonGap = 24;
const int DefaultRing = 3;
} // namespace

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
    // The box is never smaller than its contents, so a long text makes it grow instead of being cut.
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    ui->btnCancel->setVisible(false);
    fitToText();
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
    default: break;
    }
    // The system's window list names the box as its header does.
    setWindowTitle(ui->lab_Title->text());
    // A box that only informs has nothing to cancel. A question's OK changes what is stored: drawn
    // apart from the plain Cancel, which is the default (Return) so that a slip changes nothing.
    const bool question = type == 1;
    ui->btnCancel->setVisible(question);
    ui->btnOk->setProperty("action", question);
    ui->btnOk->style()->unpolish(ui->btnOk);
    ui->btnOk->style()->polish(ui->btnOk);
    ui->btnOk->setAutoDefault(false);
    ui->btnCancel->setAutoDefault(false);
    if (question) {
        ui->btnCancel->setDefault(true);
        ui->btnCancel->setFocus();
    } else {
        ui->btnOk->setDefault(true);
        ui->btnOk->setFocus();
    }
    ui->labInfo->setText(msg);
    fitToText();
}

void frmMessageBox::SetHostWindow(QWidget *window)
{
    host = window;
    fitToText();
}

QWidget *frmMessageBox::hostWindow() const
{
    if (host)
        return host->window();
    QWidget *station = myHelper::StationWindow();
    return station == this ? nullptr : station;
}

void frmMessageBox::fitToText()
{
    QWidget *window = hostWindow();
    const qreal scale = myHelper::UiScale(window);
    auto scaled = [scale](int px) { return qRound(px * scale); };

    ui->widget_main->setStyleSheet(QStringLiteral("font: %1pt \"微软雅黑\";").arg(qRound(11 * scale)));
    ui->lab_Title->setStyleSheet(QStringLiteral("font: %1pt \"微软雅黑\";").arg(qRound(10 * scale)));
    // The title bar's cross is a touch target like the buttons, its glyph large enough to be seen.
    ui->widget_title->setMinimumSize(100, scaled(44));
    ui->btnMenu_Close->setFixedSize(scaled(44), scaled(44));
    QFont cross = ui->btnMenu_Close->font();
    cross.setPixelSize(scaled(22));
    ui->btnMenu_Close->setFont(cross);
    ui->labIcoMain->setFixedSize(scaled(45), scaled(45));
    // Far enough apart that a finger meant for one never touches the other.
    ui->horizontalLayout_3->setSpacing(scaled(ButtonGap));
    // The dialog's own sheet outranks the theme's minimum height of push buttons. The action of a
    // question in a warm colour of its own, Cancel plain; the default has a ring.
    const int buttonHeight = scaled(44);
    setStyleSheet(
        QStringLiteral("QPushButton#btnOk,QPushButton#btnCancel{min-height:%1px;min-width:%2px;}"
                       "QPushButton#btnOk[action=\"true\"]{background:%3;color:#FFFFFF;border:none;}"
                       "QPushButton#btnOk[action=\"true\"]:pressed{background:%4;}"
                       "QPushButton#btnCancel{background:#FFFFFF;color:#333333;border:1px solid #9E9E9E;}"
                       "QPushButton#btnCancel:pressed{background:#E0E0E0;}"
                       "QPushButton#btnOk:default,QPushButton#btnCancel:default{border:%5px solid %6;}")
            .arg(buttonHeight - 10)
            .arg(scaled(88) - 10)
            .arg(actionColour().name(), actionColour().darker(120).name())
            .arg(scaled(DefaultRing))
            .arg(defaultRingColour().name()));
    ui->btnOk->ensurePolished();
    ui->btnCancel->ensurePolished();
    ui->btnOk->setMinimumHeight(std::max(ui->btnOk->minimumHeight(), buttonHeight));
    ui->btnCancel->setMinimumHeight(std::max(ui->btnCancel->minimumHeight(), buttonHeight));

    // Width for the text: one line where it fits, wrapped within most of the window's width.
    ui->labInfo->ensurePolished();
    const QFontMetrics fm(ui->labInfo->font());
    const QString text = ui->labInfo->text();
    const QSize area = window
        ? window->size()
        : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(800, 600));
    const int minWidth = scaled(211);
    const int maxWidth = std::max(minWidth, area.width() * 8 / 10 - scaled(92));
    const QRect line = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, text);
    int width = std::clamp(line.width() + 2, minWidth, maxWidth);
    QRect wrapped = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    // A word longer than the line (a path) widens the label as far as the window allows.
    if (wrapped.width() > width) {
        width = std::min(wrapped.width() + 2, maxWidth);
        wrapped = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    }
    ui->labInfo->setMinimumSize(width, std::max(scaled(41), wrapped.height() + 2));
    layout()->activate();
    resize(minimumSizeHint().expandedTo(QSize(303, 143)));
}

void frmMessageBox::showEvent(QShowEvent *e)
{
    fitToText();
    // A box placed by its caller stays where it was put; every other opens over the station window.
    if (!testAttribute(Qt::WA_Moved)) {
        myHelper::FormInCenter(this, hostWindow());
    }
    QDialog::showEvent(e);
}

void frmMessageBox::SetButtonTexts(const QString &okText, const QString &cancelText)
{
    ui->btnOk->setText(okText);
    ui->btnCancel->setText(cancelText);
    fitToText();
}

QColor frmMessageBox::actionColour()
{
    return QColor(0xD8, 0x43, 0x15);
}

QColor frmMessageBox::defaultRingColour()
{
    return QColor(0x0D, 0x47, 0xA1);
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
