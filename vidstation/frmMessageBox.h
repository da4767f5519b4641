#ifndef FRMMESSAGEBOX_H
#define FRMMESSAGEBOX_H

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QPointer>

namespace Ui {
class frmMessageBox;
}

// Frameless, draggable message box: information (0), question (1) or error (2).
// Ends with result 1 for OK and 0 for every other way of closing; deletes itself when closed.
// Only the question has a Cancel button, and it is the default. The box grows with its text (wrapped,
// never cut) and opens centred on the station window, its sizes scaled with that window (800 x 600 is the smallest).
class frmMessageBox : public QDialog
{
    Q_OBJECT

public:
    explicit frmMessageBox(QWidget *parent = nullptr);
    ~frmMessageBox() override;

    void SetMessage(const QString &msg, int type);
    // The window the box is centred on and scaled for. Without one the box takes the station
    // window open when it is shown (myHelper::StationWindow), or else the primary screen.
    void SetHostWindow(QWidget *window);
    // Names the two buttons of a question after what they do.
    void SetButtonTexts(const QString &okText, const QString &cancelText);

    // A question's OK (it changes what is stored) is filled with this colour; Cancel is plain white.
    static QColor actionColour();
    // The default button (Return): Cancel in a question, OK in every other box; a ring of this colour.
    static QColor defaultRingColour();

protected:
    void showEvent(QShowEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private slots:
    void on_btnOk_clicked();

private:
    QWidget *hostWindow() const;
    void fitToText();

    Ui::frmMessageBox *ui;
    QPoint mousePoint;
    bool mousePressed;
    QPointer<QWidget> host;
};

#endif // FRMMESSAGEBOX_H
