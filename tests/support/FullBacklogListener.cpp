/*
 * Sets up a loopback port on which a connect hangs: the constructor binds and listens, then fills
 * the queue with its own client socket, which nothing here accepts.
 */
#include "FullBacklogListener.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

FullBacklogListener::FullBacklogListener()
{
    // A backlog of 0 holds one connection that is never accepted; the filler takes it.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // The zeroed address leaves port 0, so the system picks a free one; getsockname() must follow
    // bind() to read it back.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(m_listener, 0) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_filler.connectToHost(QHostAddress::LocalHost, m_port);
    m_ready = m_filler.waitForConnected(5000);
}

FullBacklogListener::~FullBacklogListener()
{
    m_filler.abort();
    if (m_listener >= 0)
        ::close(m_listener);
}
