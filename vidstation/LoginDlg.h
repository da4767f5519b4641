#ifndef LOGINDLG_H
#define LOGINDLG_H

#include <QDialog>

class MainWindow;
class QLabel;
class QTimer;

namespace Ui {
class LoginDlg;
}

// Stands between the operator and the main window, which it builds (hidden) at once.
class LoginDlg : public QDialog
{
    Q_OBJECT

public:
    explicit LoginDlg(QWidget *parent = nullptr);
    ~LoginDlg() override;

private:
    void InitGui();
    void LoadStyleSheet();
    bool LoginJudgment();
    void ShowTip(const QString &text);

    MainWindow *m_MainWindow;
    Ui::LoginDlg *ui;
    QLabel *lab_tip;
    QTimer *timer_tip;
};

#endif // LOGINDLG_H
