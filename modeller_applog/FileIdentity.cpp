/*
 * Boils the file standing at a name down to a short byte string, so that two looks at one name can
 * be compared with ==.
 */
#include "FileIdentity.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

QByteArray FileIdentity::of(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
#else
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? QByteArray("present") : QByteArray();
#endif
}
