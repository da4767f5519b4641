/*
 * Defines the process-wide settings and the names of their store keys, both declared in the
 * header.
 */
#include "globalsettings.h"

#include "SettingKeys.h"

int LogKeepDay = 0;
QString DataBase_ServerIP;
QString DataBase_ServerProt;
QString DataBase_ComName;
QString DataBase_ComBund;
QString DataBase_StationCode = SettingKeys::StationCodeDefault;
bool DataBase_ReplySignatureChecked = true;
QStringList DataBase_WideFiles;
SqliteAssistant *m_SqliteAssistant = nullptr;

// The extern declarations in the included header give these constants external linkage; const
// alone would keep them local to this file.
const QString ServerIP = SettingKeys::ServerIP;
const QString ServerProt = SettingKeys::ServerProt;
const QString ComName = SettingKeys::ComName;
const QString ComBund = SettingKeys::ComBund;
const QString StationCode = SettingKeys::StationCode;
