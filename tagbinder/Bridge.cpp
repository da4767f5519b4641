#include "Bridge.h"

#include "CardFrame.h"
#include "ReadEPCControl.h"
#include "TCPSocketHelper.h"

#include <QThread>

Bridge::Bridge(const QString &serverIP, quint16 serverPort, QObject *parent)
    : QObject(parent)
{
    m_TCPSocketHelper = new TCPSocketHelper(TCPSocketHelper::Role::Tool);
    m_TCPSocketHelper->setServer(serverIP, serverPort);
    connect(this, &Bridge::SendToTCPSocketHelperConnect, m_TCPSocketHelper,
            QOverload<>::of(&TCPSocketHelper::openTCPSocket));
    connect(this, &Bridge::SendToTCPSocketHelperRegister, m_TCPSocketHelper, &TCPSocketHelper::Register);
    connect(this, &Bridge::SendToTCPSocketHelperBinding, m_TCPSocketHelper,
            QOverload<QString, QString>::of(&TCPSocketHelper::Binding));

    m_ReadEPCControl = new ReadEPCControl;
    m_ReadEPCControl_thread = new QThread;
    m_ReadEPCControl->moveToThread(m_ReadEPCControl_thread);
    // The reader and its port go with the thread's end, on the thread that owns them.
    connect(m_ReadEPCControl_thread, &QThread::finished, m_ReadEPCControl, &QObject::deleteLater);
    m_ReadEPCControl_thread->start(QThread::InheritPriority);

    ReadEPCControl_Func();
}

Bridge::~Bridge()
{
    m_ReadEPCControl_thread->quit();
    m_ReadEPCControl_thread->wait();
    delete m_ReadEPCControl_thread;
    delete m_TCPSocketHelper;
}

void Bridge::ReadEPCControl_Func()
{
    connect(this, &Bridge::SendToReadEPCControl_Start_Read, m_ReadEPCControl, &ReadEPCControl::setComm);
    connect(m_ReadEPCControl, &ReadEPCControl::SendToBridge, this, [this](const QByteArray &data) {
        int card = 0;
        if (CardFrame::decode(data, &card))
            emit SendToWindow(card);
    });
}
