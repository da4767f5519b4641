#include "PtyPair.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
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

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_Slave >= 0)
        ::close(m_Slave);
}

bool PtyPair::write(const QByteArray &bytes)
{
    if (m_Master < 0)
        return false;
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_Master, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_Error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void PtyPair::closeMaster()
{
    if (m_Master >= 0) {
        ::close(m_Master);
        m_Master = -1;
    }
}

int PtyPair::slaveDescriptorsOpen() const
{
    if (m_SlavePath.isEmpty())
        return 0;
    const QString target = QFileInfo(m_SlavePath).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == target)
            ++count;
    }
    return count;
}
