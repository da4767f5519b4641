#ifndef FRMMESSAGEBOX_H
#define FRMMESSAGEBOX_H

#include <QDialog>
#include <QPoint>

namespace Ui {
class frmMessageBox;
}

// Frameless, draggable message box: information (0), question (1) or error (2).
// Ends with result 1 for OK and 0 for every other way of closing; deletes itself when closed.
class frmMessageBox : public QDialog
{
    Q_OBJECT

public:
    explicit frmMessageBox(QWidget *parent = nullptr);
    ~frmMessageBox() override;

    void SetMessage(const QString &msg, int type);
    // Names the two buttons of a question after what they do; Cancel becomes the default (Return).
    void SetButtonTexts(const QString &okText, const QString &cancelText);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private slots:
    void on_btnOk_clicked();

private:
    Ui::frmMessageBox *ui;
    QPoint mousePoint;
    bool mousePressed;
};

#endif // FRMMESSAGEBOX_H
