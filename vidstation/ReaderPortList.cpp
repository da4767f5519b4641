/*
 * Merges port names from three sources into one list in which a name's first occurrence fixes its
 * place.
 */
#include "ReaderPortList.h"

#include "PortSource.h"

QStringList ReaderPortList::build(const QStringList &present, const QString &current)
{
    QStringList names;
    const auto add = [&names](const QString &name) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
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
    // i = 0 gives COM1 on Windows but ttyS0 elsewhere, and i = 17 gives COM18 and ttyS17.
    for (int i = 0; i < 18; ++i) {
#ifdef Q_OS_WIN
        names.append(QStringLiteral("COM%1").arg(i + 1));
#else
        names.append(QStringLiteral("ttyS%1").arg(i));
#endif
    }
    return names;
}
