#ifndef GLOBALSETTINGS_H
#define GLOBALSETTINGS_H

#include <QString>
#include <QStringList>

class SqliteAssistant;

// Process-wide values filled at start-up, before any worker thread exists. The four station
// settings change again only when the settings page saves them, on the GUI thread; they are read
// on the GUI thread only (the reader gets its settings by copy), so they carry no lock.
extern int LogKeepDay;
extern QString DataBase_ServerIP;
extern QString DataBase_ServerProt;
extern QString DataBase_ComName;
extern QString DataBase_ComBund;
// The code the station registers with; "KV0001" unless a usable one is stored. Read once at start.
extern QString DataBase_StationCode;
// The server's replies are checked for its signature unless the setting ReplySignature is "off".
extern bool DataBase_ReplySignatureChecked;
// Folders and files of the station that others may read and that it could not make owner-only.
extern QStringList DataBase_WideFiles;
extern SqliteAssistant *m_SqliteAssistant;

// Keys of the settings store.
extern const QString ServerIP;
extern const QString ServerProt;
extern const QString ComName;
extern const QString ComBund;
extern const QString StationCode;

#endif // GLOBALSETTINGS_H
