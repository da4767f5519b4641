/*
 * Opens a pseudo-terminal pair already set to raw mode and 57600 baud, so the line has its
 * settings before a program opens the slave by path. After a failure both descriptors are -1,
 * which the closing code takes as nothing to close.
 */
#include "PtyLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyLine::PtyLine()
{
    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    cfsetispeed(&raw, B57600);
    cfsetospeed(&raw, B57600);
    char name[256] = {};
    if (openpty(&m_Master, &m_Slave, name, &raw, nullptr) != 0) {
        m_Error = QString::fromLocal8Bit(std::strerror(errno));
        m_Master = m_Slave = -1;
        return;
    }
    ::fcntl(m_Master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_Slave, F_SETFD, FD_CLOEXEC);
    m_SlavePath = QString::fromLocal8Bit(name);
}

PtyLine::~PtyLine()
{
    closeMaster();
    if (m_Slave >= 0)
        ::close(m_Slave);
}

void PtyLine::closeMaster()
{
    if (m_Master >= 0) {
        ::close(m_Master);
        // With -1 here the destructor does not close the same number again after an explicit call.
        m_Master = -1;
    }
}
