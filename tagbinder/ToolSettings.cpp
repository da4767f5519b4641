/*
 * Finds the tool's INI file and reads it over the built-in values. load() starts from a default
 * object and replaces a field only when its text passes the check, so a missing file or a bad
 * entry still gives a usable port and address, with the signing key left empty.
 */
#include "ToolSettings.h"

#include "SignKey.h"
#include "TCPSocketHelper.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

const char *const ToolSettings::FileName = "tagbinder.ini";

ToolSettings::ToolSettings()
#ifdef Q_OS_WIN
    : comName(QStringLiteral("COM2"))
#else
    // The same second serial port under its Linux name.
    : comName(QStringLiteral("ttyS1"))
#endif
    , serverIP(TCPSocketHelper::toolServerHost())
{ }

QString ToolSettings::iniPath(const QString &workingDir, const QString &dataDir)
{
    const QString name = QString::fromLatin1(FileName);
    const QString local = QDir(workingDir).filePath(name);
    // A folder of that name does not count as the file. With no data folder the local path is
    // returned, since QDir of an empty string would mean the current folder.
    if (QFileInfo(local).isFile() || dataDir.isEmpty())
        return local;
    return QDir(dataDir).filePath(name);
}

QString ToolSettings::iniPath()
{
    // The data location includes the application name, so call this after QApplication exists, as
    // main() does.
    return iniPath(
        QDir::currentPath(), QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

ToolSettings ToolSettings::load(const QString &iniPath)
{
    ToolSettings s;
    if (!QFileInfo(iniPath).isFile()) {
        qDebug().noquote() << "tagbinder: 没有找到" << iniPath << "，使用内置的串口和服务器地址";
    }
    const QSettings ini(iniPath, QSettings::IniFormat);
    // A missing key and one holding only blanks both give an empty string, which counts as not
    // set.
    const auto text = [&ini](const char *key) { return ini.value(QLatin1String(key)).toString().trimmed(); };

    const QString comName = text("ComName");
    if (!comName.isEmpty())
        s.comName = comName;

    const QString baud = text("ComBund");
    if (!baud.isEmpty()) {
        bool ok = false;
        const long value = baud.toLong(&ok);
        // "9600x" fails to parse and 0 or 4000001 fails the range, so 57600 stays.
        if (ok && value > 0 && value <= 4000000)
            s.baudRate = value;
        else
            qDebug().noquote() << "tagbinder: ComBund 无效:" << baud.left(32) << "，使用" << s.baudRate;
    }

    const QString host = text("ServerIP");
    if (!host.isEmpty()) {
        if (host.size() <= 253)
            s.serverIP = host;
        else
            qDebug().noquote() << "tagbinder: ServerIP 过长，使用" << s.serverIP;
    }

    const QString port = text("ServerProt");
    if (!port.isEmpty()) {
        bool ok = false;
        const uint value = port.toUInt(&ok);
        // Checked before the cast: 70000 parses as a uint but would wrap to 4464 in a quint16.
        if (ok && value >= 1 && value <= 65535)
            s.serverPort = static_cast<quint16>(value);
        else
            qDebug().noquote() << "tagbinder: ServerProt 无效:" << port.left(32) << "，使用" << s.serverPort;
    }

    const QByteArray key = text("SignKey").toUtf8();
    if (key.isEmpty())
        qDebug().noquote() << "tagbinder: tagbinder.ini 中没有签名密钥 SignKey，不会向服务器发送任何帧";
    else if (!SignKey::isValid(key))
        qDebug().noquote()
            << "tagbinder: tagbinder.ini 中的签名密钥 SignKey 无效（应为6位数字），不会向服务器发送任何帧";
    else
        s.signKey = key;
    return s;
}
