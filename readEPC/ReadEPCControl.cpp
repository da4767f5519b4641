#include "ReadEPCControl.h"

#include <QDebug>
#include <QTimer>

#include <limits>

ReadEPCControl::ReadEPCControl(QObject *parent)
    : QObject(parent)
{
}

ReadEPCControl::~ReadEPCControl() = default;

void ReadEPCControl::setComm(QString ComName, long baudRate)
{
    if (SerialPort) {
        qDebug() << "ReadEPCControl: the reader port is already set up, ignoring" << ComName;
        return;
    }

    SerialPort = new QSerialPort(this);
    SerialPort->setPortName(ComName);
    SerialPort->setReadBufferSize(MaxBurstBytes);
    if (!SerialPort->open(QIODevice::ReadOnly)) {
        qDebug() << "打开RFID失败";
        emit SendRFIDStatus(false);
        return;
    }

    // The results of the line settings are not checked: a reader that ignores them still talks.
    if (baudRate > 0 && baudRate <= std::numeric_limits<qint32>::max())
        SerialPort->setBaudRate(static_cast<qint32>(baudRate), QSerialPort::AllDirections);
    SerialPort->setDataBits(QSerialPort::Data8);
    SerialPort->setParity(QSerialPort::NoParity);
    SerialPort->setFlowControl(QSerialPort::NoFlowControl);
    SerialPort->setStopBits(QSerialPort::OneStop);

    m_BurstTimer = new QTimer(this);
    m_BurstTimer->setSingleShot(true);
    m_BurstTimer->setTimerType(Qt::PreciseTimer);
    m_BurstTimer->setInterval(BurstGapMs);
    connect(m_BurstTimer, &QTimer::timeout, this, &ReadEPCControl::flushBurst);

    emit SendRFIDStatus(true);

    connect(SerialPort, &QSerialPort::readyRead, this, &ReadEPCControl::readData);
    connect(SerialPort, &QSerialPort::errorOccurred, this, &ReadEPCControl::onError);
}

void ReadEPCControl::readData()
{
    if (m_Failed)
        return;
    m_Burst += SerialPort->readAll();
    // A line that never falls silent must not grow the burst without bound.
    while (m_Burst.size() >= MaxBurstBytes) {
        const QByteArray piece = m_Burst.left(MaxBurstBytes);
        m_Burst.remove(0, MaxBurstBytes);
        emit SendToBridge(piece);
    }
    // The driver may split one reader frame over several reads; wait for the line to fall silent.
    if (m_Burst.isEmpty())
        m_BurstTimer->stop();
    else
        m_BurstTimer->start();
}

void ReadEPCControl::flushBurst()
{
    m_BurstTimer->stop();
    if (m_Burst.isEmpty())
        return;
    const QByteArray burst = m_Burst;
    m_Burst.clear();
    emit SendToBridge(burst);
}

void ReadEPCControl::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || m_Failed)
        return;
    // After an unplug the port reports a read error on every wake-up of its notifier; keeping it
    // open would spin this thread. The port is closed outside its own notification.
    m_Failed = true;
    qDebug().noquote() << "RFID串口错误，已关闭:" << SerialPort->portName() << error;
    QTimer::singleShot(0, this, &ReadEPCControl::shutDown);
}

void ReadEPCControl::shutDown()
{
    m_BurstTimer->stop();
    m_Burst.clear();
    disconnect(SerialPort, nullptr, this, nullptr);
    SerialPort->close();
    emit SendRFIDStatus(false);
}
