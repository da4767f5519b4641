#include "ReaderThread.h"

#include "ReadEPCControl.h"

#include <QThread>

ReaderThread::ReaderThread()
    : m_Thread(new QThread)
    , m_Reader(new ReadEPCControl)
{
    m_Thread->setObjectName(QStringLiteral("reader"));
    m_Reader->moveToThread(m_Thread);
    // The port's notifiers belong to the worker thread, so the link is deleted there, as the
    // thread's event loop ends.
    QObject::connect(m_Thread, &QThread::finished, m_Reader, &QObject::deleteLater);
    m_Thread->start(QThread::InheritPriority);
}

ReaderThread::~ReaderThread()
{
    stop();
}

void ReaderThread::stop()
{
    if (!m_Thread)
        return;
    m_Thread->quit();
    m_Thread->wait();
    delete m_Thread;
    m_Thread = nullptr;
    m_Reader = nullptr;
}
