#include "globalsettings.h"

int LogKeepDay = 0;
QString DataBase_ServerIP;
QString DataBase_ServerProt;
QString DataBase_ComName;
QString DataBase_ComBund;
SqliteAssistant *m_SqliteAssistant = nullptr;

const QString ServerIP = QStringLiteral("ServerIP");
const QString ServerProt = QStringLiteral("ServerProt");
const QString ComName = QStringLiteral("ComName");
const QString ComBund = QStringLiteral("ComBund");
