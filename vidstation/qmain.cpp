#include "qmain.h"

#include "AppLog.h"
#include "DatabaseGate.h"
#include "LoginDlg.h"
#include "SignKey.h"
#include "SignalWatcher.h"
#include "SqliteAssistant.h"
#include "globalsettings.h"
#include "myhelper.h"

#include <QApplication>
#include <QDebug>

namespace {
void loadSignKey()
{
    const QByteArray key = m_SqliteAssistant->Select_SystemConfigInfo(QStringLiteral("SignKey")).toUtf8();
    if (SignKey::isValid(key)) {
        SignKey::set(key);
        qDebug() << "SignKey loaded";
    } else {
        qDebug() << "SignKey is missing or not six digits: no frame will be sent to the server";
    }
}
}

int qMain(int argc, char **argv)
{
    QApplication a(argc, argv);
    Q_INIT_RESOURCE(image);
    SignalWatcher signalWatcher;

    Singleton<AppLog>::getInstance().start();
    // The log files live beside the executable, whatever folder the station was started from.
    Singleton<AppLog>::getInstance().onClearLogFile(QCoreApplication::applicationDirPath() + QStringLiteral("/log"),
                                                    LogKeepDay);

    m_SqliteAssistant = new SqliteAssistant(nullptr);
    // Without a usable database nobody can log in and nothing can be stored: one box that names the
    // file, then the end, rather than the reader and server boxes that would send the operator astray.
    if (!DatabaseGate::open(*m_SqliteAssistant))
        return DatabaseGate::BrokenExitStatus;
    m_SqliteAssistant->setNotifier([](SqliteAssistant::Notice notice, const QString &text) {
        if (notice == SqliteAssistant::Notice::Error)
            myHelper::ShowMessageBoxError(text);
        else
            myHelper::ShowMessageBoxInfo(text);
    });

    DataBase_ServerIP = m_SqliteAssistant->Select_SystemConfigInfo(ServerIP);
    DataBase_ServerProt = m_SqliteAssistant->Select_SystemConfigInfo(ServerProt);
    DataBase_ComName = m_SqliteAssistant->Select_SystemConfigInfo(ComName);
    DataBase_ComBund = m_SqliteAssistant->Select_SystemConfigInfo(ComBund);
    qDebug() << DataBase_ServerIP;
    qDebug() << DataBase_ServerProt;
    qDebug() << DataBase_ComName;
    qDebug() << DataBase_ComBund;
    loadSignKey();

    myHelper::SetStyle(QStringLiteral("blue"));

    LoginDlg w(nullptr);
    w.show();
    return a.exec();
}
