#ifndef READEPCCONTROL_H
#define READEPCCONTROL_H

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QTimer;

// The card reader's serial port, read only. Lives on a worker thread of its own: the owner
// moves it there, connects to both signals and then invokes setComm once, queued.
class ReadEPCControl : public QObject
{
    Q_OBJECT

public:
    explicit ReadEPCControl(QObject *parent = nullptr);
    ~ReadEPCControl() override;

    // Bytes that follow each other with less silence than this form one burst.
    static constexpr int BurstGapMs = 50;
    // A line that never falls silent is handed on in pieces of this size.
    static constexpr int MaxBurstBytes = 4096;

signals:
    void SendToBridge(QByteArray data);
    void SendRFIDStatus(bool sta);

public slots:
    void setComm(QString ComName, long baudRate);

private:
    void readData();
    void flushBurst();
    void onError(QSerialPort::SerialPortError error);
    void shutDown();

    QSerialPort *SerialPort = nullptr;
    QTimer *m_BurstTimer = nullptr;
    QByteArray m_Burst;
    bool m_Failed = false;
};

#endif // READEPCCONTROL_H
