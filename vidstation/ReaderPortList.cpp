/*
 * Gathers the port names offered for the reader from three sources and the current setting,
 * merging them in order of preference, and makes the text under which each name is shown.
 */
#include "ReaderPortList.h"

#include "PortSource.h"

#include <QDir>
#include <QFileInfo>

QStringList ReaderPortList::build(const QStringList &present, const QString &current, const QStringList &byId)
{
    QStringList names;
    // The first mention keeps its place, so the order of the loops below is the order of the list;
    // empty names are dropped.
    const auto add = [&names](const QString &name) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
    for (const QString &name : byId)
        add(name);
    for (const QString &name : present)
        add(name);
    for (const QString &name : fixedNames())
        add(name);
    add(current);
    return names;
}

QStringList ReaderPortList::presentPorts()
{
    return PortSource::systemPorts();
}

QStringList ReaderPortList::fixedNames()
{
    QStringList names;
    for (int i = 0; i < 18; ++i) {
#ifdef Q_OS_WIN
        names.append(QStringLiteral("COM%1").arg(i + 1));
#else
        names.append(QStringLiteral("ttyS%1").arg(i));
#endif
    }
    return names;
}

QStringList ReaderPortList::byIdPorts(const QString &folder)
{
    QStringList paths;
#ifdef Q_OS_UNIX
    const QDir dir(folder);
    // Links to device files are listed only with QDir::System.
    for (const QString &name : dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        paths.append(dir.filePath(name));
#else
    Q_UNUSED(folder)
#endif
    return paths;
}

QString ReaderPortList::shown(const QString &name)
{
    const QFileInfo info(name);
    if (!info.isSymLink())
        return name;
    // Empty when the link's target is gone; the text then ends in a question mark.
    const QString target = info.canonicalFilePath();
    return name + QStringLiteral(" → ") + (target.isEmpty() ? QStringLiteral("?") : target);
}
