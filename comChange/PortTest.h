#ifndef PORTTEST_H
#define PORTTEST_H

#include <QWidget>

namespace Ui {
class PortTest;
}

// Shows the serial ports that can be opened in four lists and keeps them current.
class PortTest : public QWidget
{
    Q_OBJECT
public:
    explicit PortTest(QWidget *parent = nullptr);
    ~PortTest() override;

    void on_comStatus(QString name, bool flag);

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;

private:
    Ui::PortTest *ui;
};

#endif // PORTTEST_H
