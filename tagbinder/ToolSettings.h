#ifndef TOOLSETTINGS_H
#define TOOLSETTINGS_H

#include "TCPSocketHelper.h"

#include <QByteArray>
#include <QString>

// The tool's reader port and server address: built in, overridden by an INI file. The signing key
// has no built-in value; it comes only from the file.
class ToolSettings
{
public:
    static const char *const FileName; // "tagbinder.ini"

    QString comName;
    long baudRate = 57600;
    QString serverIP;
    quint16 serverPort = TCPSocketHelper::ToolServerPort;
    QByteArray signKey; // empty unless the file holds a valid one

    ToolSettings();

    // The file to read: tagbinder.ini in `workingDir` if it is there, else the one in `dataDir`
    // (the tool's data location when installed), also when that one does not exist.
    static QString iniPath(const QString &workingDir, const QString &dataDir);
    // The same for this process: its working folder and QStandardPaths::AppLocalDataLocation.
    static QString iniPath();

    // The built-in values with every valid key of the file applied. Invalid values are reported
    // on the debug output and leave the built-in value; the key itself is never printed.
    static ToolSettings load(const QString &iniPath);
};

#endif // TOOLSETTINGS_H
