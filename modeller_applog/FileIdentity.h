#ifndef FILEIDENTITY_H
#define FILEIDENTITY_H

#include <QByteArray>
#include <QString>

// Which file stands at a name: its device and inode, so that a file removed or replaced while a
// handle to it is open is told from the one that was opened. Windows does not let an open file
// go, so there only whether something is there counts.
class FileIdentity
{
public:
    // Empty when nothing stands at the name; a symbolic link is not followed.
    static QByteArray of(const QString &path);

private:
    FileIdentity() = delete;
};

#endif // FILEIDENTITY_H
