#ifndef READERPORTLIST_H
#define READERPORTLIST_H

#include <QString>
#include <QStringList>

// The entries of the settings page's reader port list: the stable names under /dev/serial/by-id
// first, then the ports the system reports now, then the platform's names of COM1 to COM18, without
// duplicates, and the current setting when it is none of these (a pseudo-terminal path, a symbolic
// link, a port unplugged for now), so the configured port can always be chosen again.
class ReaderPortList
{
public:
    static QStringList build(
        const QStringList &present, const QString &current, const QStringList &byId = {});
    static QStringList presentPorts();
    // The paths in /dev/serial/by-id, sorted; none where the system has no such folder.
    static QStringList byIdPorts(const QString &folder = QStringLiteral("/dev/serial/by-id"));
    static QStringList fixedNames();
    // The entry's text: the name itself, and for a symbolic link (a by-id path) the device it
    // points to, "name → /dev/ttyUSB0".
    static QString shown(const QString &name);
};

#endif // READERPORTLIST_H
