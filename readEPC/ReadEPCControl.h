#ifndef READEPCCONTROL_H
#define READEPCCONTROL_H

#include "BurstAssembler.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QTimer;

// The card reader's serial port, read only. Lives on a worker thread of its own: the owner
// moves it there, connects to its signals and then invokes setComm once, queued; later settings
// come through reopen, queued as well. The bursts of the line are decoded here, on that thread, so
// the owner gets card numbers, not bytes.
// A port that cannot be opened, or fails while open, is tried again until the reader is back.
class ReadEPCControl : public QObject
{
    Q_OBJECT

public:
    explicit ReadEPCControl(QObject *parent = nullptr);
    ~ReadEPCControl() override;

    // Bytes that follow each other with less silence than this form one burst.
    static constexpr int BurstGapMs = BurstAssembler::GapMs;
    // A line that never falls silent is handed on in pieces of this size.
    static constexpr int MaxBurstBytes = BurstAssembler::MaxBytes;
    // While the reader is away, the configured port is tried again at this interval.
    static constexpr int RetryIntervalMs = 2000;
    // A serial port that has just appeared is tried after this delay, so its device link exists.
    static constexpr int ArrivalSettleMs = 300;
    // While the reader stays away the log is reminded of it at this interval.
    static constexpr int ReminderIntervalMs = 10 * 60 * 1000;

    // The port's error code in words, with the code as number, e.g. "设备不存在(1)".
    static QString errorText(QSerialPort::SerialPortError error);

    // Shorter intervals for tests; call on the reader's thread before setComm.
    void setRetryInterval(int ms);
    void setReminderInterval(int ms);

    // Each burst as read, for what watches the line itself (a test, the port check); its card, if
    // it is a frame, is emitted before it.
    const BurstAssembler *bursts() const { return m_Bursts; }

signals:
    // A burst that is a card frame, decoded here on the reader's thread (with its debug lines and the
    // counting of odd frames).
    void cardRead(int card);
    void SendRFIDStatus(bool sta);

public slots:
    void setComm(QString ComName, long baudRate);
    // Other settings while running: the port is closed and opened with them, and SendRFIDStatus
    // tells the outcome as at the first open. Before setComm it is setComm.
    void reopen(QString ComName, long baudRate);
    // Some serial port has appeared: while the reader is away, try its port soon.
    void portArrived();

private:
    enum class State { Idle, Reading, Closing, Away };

    void openConfigured();
    bool openPort();
    void readData();
    void decode(const QByteArray &burst);
    void onError(QSerialPort::SerialPortError error);
    void closeAfterError();
    void enterAway();
    void retry();

    QSerialPort *SerialPort = nullptr;
    // A child: it moves to the reader's thread with the link.
    BurstAssembler *m_Bursts;
    QTimer *m_RetryTimer = nullptr;
    State m_State = State::Idle;
    // The port as configured, for the log: the port object shortens "/dev/..." names.
    QString m_PortText;
    long m_BaudRate = 0;
    QSerialPort::SerialPortError m_LastError = QSerialPort::NoError;
    QElapsedTimer m_AwaySince;
    qint64 m_NextReminderMs = 0;
    int m_RetryIntervalMs = RetryIntervalMs;
    int m_ReminderIntervalMs = ReminderIntervalMs;
};

#endif // READEPCCONTROL_H
