/*
 * Joins the window to the server socket and the card reader through signals alone. The window
 * emits the Bridge's own signals, which the constructor connects to the two workers, and card
 * numbers return through SendToWindow.
 */
#include "Bridge.h"

#include "ReadEPCControl.h"
#include "ReaderThread.h"
#include "TCPSocketHelper.h"

namespace tagbinder {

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

    m_ReadEPCControl_thread = new ReaderThread;
    // The thread object hands out the reader, so only the thread is deleted here.
    // ReadEPCControl_Func() connects this pointer and must run after it.
    m_ReadEPCControl = m_ReadEPCControl_thread->reader();

    ReadEPCControl_Func();
}

Bridge::~Bridge()
{
    delete m_ReadEPCControl_thread;
    delete m_TCPSocketHelper;
}

void Bridge::ReadEPCControl_Func()
{
    connect(this, &Bridge::SendToReadEPCControl_Start_Read, m_ReadEPCControl, &ReadEPCControl::setComm);
    connect(m_ReadEPCControl, &ReadEPCControl::cardRead, this, &Bridge::SendToWindow);
}

} // namespace tagbinder
