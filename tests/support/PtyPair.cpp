/*
 * Feeds bytes into the master end of the line and counts this process's descriptors on the slave
 * end through Linux's /proc/self/fd.
 */
#include "PtyPair.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

PtyPair::PtyPair()
    : m_Error(m_Line.errorString())
{ }

bool PtyPair::write(const QByteArray &bytes)
{
    if (!m_Line.isOpen())
        return false;
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_Line.master(), p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_Error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // A write may take only part of the bytes: if 6 of 10 go out, the next round sends the
        // last 4.
        p += n;
        left -= n;
    }
    return true;
}

void PtyPair::closeMaster()
{
    m_Line.closeMaster();
}

int PtyPair::slaveDescriptorsOpen() const
{
    if (slavePath().isEmpty())
        return 0;
    // The links in /proc/self/fd hold resolved paths, so the slave's path is resolved before
    // comparing.
    const QString target = QFileInfo(slavePath()).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed to list links to devices.
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == target)
            ++count;
    }
    return count;
}
