#include "ReadEPCControl.h"

#include "CardFrame.h"

#include <QDebug>
#include <QTimer>

#include <limits>

ReadEPCControl::ReadEPCControl(QObject *parent)
    : QObject(parent)
    , m_Bursts(new BurstAssembler(this))
{
    // First: a watcher of the bursts connected later has the burst's card queued before the burst.
    connect(m_Bursts, &BurstAssembler::burstEnded, this, &ReadEPCControl::decode);
}

ReadEPCControl::~ReadEPCControl() = default;

QString ReadEPCControl::errorText(QSerialPort::SerialPortError error)
{
    QString text;
    switch (error) {
    case QSerialPort::NoError: text = QStringLiteral("无错误"); break;
    case QSerialPort::DeviceNotFoundError: text = QStringLiteral("设备不存在"); break;
    case QSerialPort::PermissionError: text = QStringLiteral("无权限或已被占用"); break;
    case QSerialPort::OpenError: text = QStringLiteral("已经打开"); break;
    case QSerialPort::ParityError: text = QStringLiteral("校验错误"); break;
    case QSerialPort::FramingError: text = QStringLiteral("帧错误"); break;
    case QSerialPort::BreakConditionError: text = QStringLiteral("线路中断"); break;
    case QSerialPort::WriteError: text = QStringLiteral("写入错误"); break;
    case QSerialPort::ReadError: text = QStringLiteral("读取错误"); break;
    case QSerialPort::ResourceError: text = QStringLiteral("设备已移除"); break;
    case QSerialPort::UnsupportedOperationError: text = QStringLiteral("不支持的操作"); break;
    case QSerialPort::TimeoutError: text = QStringLiteral("超时"); break;
    case QSerialPort::NotOpenError: text = QStringLiteral("未打开"); break;
    case QSerialPort::UnknownError: text = QStringLiteral("未知错误"); break;
    }
    if (text.isEmpty())
        text = QStringLiteral("未知错误");
    return text % QLatin1Char('(') % QString::number(int(error)) % QLatin1Char(')');
}

void ReadEPCControl::setRetryInterval(int ms)
{
    m_RetryIntervalMs = qMax(1, ms);
}

void ReadEPCControl::setReminderInterval(int ms)
{
    m_ReminderIntervalMs = qMax(1, ms);
}

void ReadEPCControl::setComm(QString ComName, long baudRate)
{
    if (m_State != State::Idle) {
        qDebug() << "ReadEPCControl: the reader port is already set up, ignoring" << ComName;
        return;
    }

    // One port object for the life of the link: every new attempt reopens it.
    SerialPort = new QSerialPort(this);
    SerialPort->setReadBufferSize(MaxBurstBytes);
    connect(SerialPort, &QSerialPort::readyRead, this, &ReadEPCControl::readData);
    connect(SerialPort, &QSerialPort::errorOccurred, this, &ReadEPCControl::onError);

    m_RetryTimer = new QTimer(this);
    m_RetryTimer->setSingleShot(true);
    connect(m_RetryTimer, &QTimer::timeout, this, &ReadEPCControl::retry);

    SerialPort->setPortName(ComName);
    m_BaudRate = baudRate;
    m_PortText = ComName.isEmpty() ? QStringLiteral("(未设置)") : ComName;
    openConfigured();
}

void ReadEPCControl::reopen(QString ComName, long baudRate)
{
    if (m_State == State::Idle) {
        setComm(ComName, baudRate);
        return;
    }
    qDebug().noquote() << QStringLiteral("读卡器设置已更改:") << m_PortText << m_BaudRate << "->"
                       << (ComName.isEmpty() ? QStringLiteral("(未设置)") : ComName) << baudRate;
    m_RetryTimer->stop();
    // Bytes of the old line are no frame of the new one.
    m_Bursts->clear();
    SerialPort->close();
    SerialPort->setPortName(ComName);
    m_BaudRate = baudRate;
    m_PortText = ComName.isEmpty() ? QStringLiteral("(未设置)") : ComName;
    openConfigured();
}

void ReadEPCControl::openConfigured()
{
    if (openPort()) {
        m_State = State::Reading;
        emit SendRFIDStatus(true);
        return;
    }
    // A failed open has a fresh error text; after an unplug it would be stale.
    m_LastError = SerialPort->error();
    qDebug().noquote() << QStringLiteral("打开RFID失败:") << m_PortText << errorText(m_LastError)
                       << SerialPort->errorString();
    enterAway();
    emit SendRFIDStatus(false);
}

void ReadEPCControl::portArrived()
{
    if (m_State != State::Away)
        return;
    if (m_RetryTimer->remainingTime() > ArrivalSettleMs)
        m_RetryTimer->start(ArrivalSettleMs);
}

bool ReadEPCControl::openPort()
{
    SerialPort->clearError();
    if (!SerialPort->open(QIODevice::ReadOnly))
        return false;
    // The results of the line settings are not checked: a reader that ignores them still talks.
    if (m_BaudRate > 0 && m_BaudRate <= std::numeric_limits<qint32>::max())
        SerialPort->setBaudRate(static_cast<qint32>(m_BaudRate), QSerialPort::AllDirections);
    SerialPort->setDataBits(QSerialPort::Data8);
    SerialPort->setParity(QSerialPort::NoParity);
    SerialPort->setFlowControl(QSerialPort::NoFlowControl);
    SerialPort->setStopBits(QSerialPort::OneStop);
    return true;
}

void ReadEPCControl::readData()
{
    if (m_State != State::Reading)
        return;
    m_Bursts->append(SerialPort->readAll());
}

void ReadEPCControl::decode(const QByteArray &burst)
{
    int card = 0;
    if (CardFrame::decode(burst, &card))
        emit cardRead(card);
}

void ReadEPCControl::onError(QSerialPort::SerialPortError error)
{
    if (m_State != State::Reading || error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    // After an unplug the port reports a read error on every wake-up of its notifier; keeping it
    // open would spin this thread. The port is closed outside its own notification. Its
    // errorString() is stale by now, so only the code is logged.
    m_State = State::Closing;
    m_LastError = error;
    qDebug().noquote() << QStringLiteral("读卡器断开:") << m_PortText << errorText(error);
    QTimer::singleShot(0, this, &ReadEPCControl::closeAfterError);
}

void ReadEPCControl::closeAfterError()
{
    // A reopen in between has dealt with the port already.
    if (m_State != State::Closing)
        return;
    // A burst cut short by the unplug is no frame.
    m_Bursts->clear();
    SerialPort->close();
    enterAway();
    emit SendRFIDStatus(false);
}

void ReadEPCControl::enterAway()
{
    m_State = State::Away;
    m_AwaySince.start();
    m_NextReminderMs = m_ReminderIntervalMs;
    m_RetryTimer->start(m_RetryIntervalMs);
}

void ReadEPCControl::retry()
{
    if (m_State != State::Away)
        return;
    if (openPort()) {
        m_State = State::Reading;
        qDebug().noquote() << QStringLiteral("读卡器已重新连接:") << m_PortText;
        emit SendRFIDStatus(true);
        return;
    }
    m_LastError = SerialPort->error();
    // Attempts fail silently; only now and then the log is reminded that the reader is still away.
    const qint64 away = m_AwaySince.elapsed();
    if (away >= m_NextReminderMs) {
        qDebug().noquote() << QStringLiteral("读卡器仍未连接:") << m_PortText
                           << QStringLiteral("已%1分钟").arg(away / 60000) << errorText(m_LastError);
        while (m_NextReminderMs <= away)
            m_NextReminderMs += m_ReminderIntervalMs;
    }
    m_RetryTimer->start(m_RetryIntervalMs);
}
