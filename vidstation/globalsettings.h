#ifndef GLOBALSETTINGS_H
#define GLOBALSETTINGS_H

#include <QString>

class SqliteAssistant;

// Process-wide values filled once at start-up, before any worker thread exists,
// and read-only afterwards; that is why they carry no lock.
extern int LogKeepDay;
extern QString DataBase_ServerIP;
extern QString DataBase_ServerProt;
extern QString DataBase_ComName;
extern QString DataBase_ComBund;
extern SqliteAssistant *m_SqliteAssistant;

// Keys of the settings store.
extern const QString ServerIP;
extern const QString ServerProt;
extern const QString ComName;
extern const QString ComBund;

#endif // GLOBALSETTINGS_H
