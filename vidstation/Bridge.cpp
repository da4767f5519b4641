#include "Bridge.h"

#include "CardFrame.h"
#include "ReadEPCControl.h"
#include "TCPSocketHelper.h"
#include "globalsettings.h"

#include <QDebug>
#include <QThread>

Bridge::Bridge(QObject *parent)
    : QObject(parent)
    , m_ReadEPCControl(new ReadEPCControl(nullptr))
    , m_TCPSocketHelper(new TCPSocketHelper(nullptr))
    , m_ReadEPCControl_thread(new QThread(nullptr))
{
    m_ReadEPCControl->moveToThread(m_ReadEPCControl_thread);
    m_ReadEPCControl_thread->start(QThread::InheritPriority);

    ReadEPCControl *reader = m_ReadEPCControl;
    connect(this, &Bridge::SendToReadEPCControl_Connect, reader, [reader] {
        qDebug() << "串口启动";
        reader->setComm(DataBase_ComName, DataBase_ComBund.toLong());
    });
    connect(reader, &ReadEPCControl::SendRFIDStatus, this, &Bridge::SendReadEPCControlStyatusToWindow);
    connect(reader, &ReadEPCControl::SendToBridge, this, &Bridge::onReaderChunk);
    connect(this, &Bridge::SendToTCPSocketHelper_Connect, m_TCPSocketHelper,
            QOverload<QString, long>::of(&TCPSocketHelper::openTCPSocket));
    connect(m_TCPSocketHelper, &TCPSocketHelper::ReturnBindingStatus, this, &Bridge::SendBindingStatusToWindow);
    connect(m_TCPSocketHelper, &TCPSocketHelper::BindingNotWritten, this, &Bridge::SendBindingNotWrittenToWindow);
}

Bridge::~Bridge()
{
    // The reader's port lives on the worker thread, so the reader is deleted there.
    connect(m_ReadEPCControl_thread, &QThread::finished, m_ReadEPCControl, &QObject::deleteLater);
    m_ReadEPCControl_thread->quit();
    m_ReadEPCControl_thread->wait();
    delete m_ReadEPCControl_thread;
    delete m_TCPSocketHelper;
}

void Bridge::SendToTCPSocketHelper(PacketBinding form)
{
    m_TCPSocketHelper->Binding(form);
}

void Bridge::onReaderChunk(const QByteArray &chunk)
{
    int card = 0;
    if (!CardFrame::decode(chunk, &card))
        return;
    const QString data = QString::number(card);
    qDebug().noquote() << QStringLiteral("card number:") << data;
    emit SendToWindow(data);
}
