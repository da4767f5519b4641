#ifndef READERPORTLIST_H
#define READERPORTLIST_H

#include <QString>
#include <QStringList>

// The entries of the settings page's reader port list: the ports the system reports now,
// then the platform's names of COM1 to COM18, without duplicates, and the current
// setting when it is none of these (a pseudo-terminal path, a port unplugged for now).
class ReaderPortList
{
public:
    static QStringList build(const QStringList &present, const QString &current);
    static QStringList presentPorts();
    static QStringList fixedNames();
};

#endif // READERPORTLIST_H
