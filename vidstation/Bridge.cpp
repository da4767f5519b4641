#include "Bridge.h"

#include "globalsettings.h"

#include <QDebug>

namespace vidstation {

Bridge::Bridge(QObject *parent)
    : Bridge(nullptr, LinkTimings(), parent)
{ }

Bridge::Bridge(SqliteAssistant *database, const LinkTimings &timings, QObject *parent)
    : StationCore(database, timings, parent)
{
    // The settings are read here, on the GUI thread that writes them, and travel by copy.
    connect(this, &Bridge::SendToReadEPCControl_Connect, this,
        [this] { openReader(DataBase_ComName, DataBase_ComBund.toLong()); });
    setStationCode(DataBase_StationCode.toLatin1());
    setReplySignatureChecked(DataBase_ReplySignatureChecked);
    connect(this, &Bridge::SendToTCPSocketHelper_Connect, this, &StationCore::connectServer);

    connect(this, &StationCore::cardRead, this, [this](int card) {
        const QString data = QString::number(card);
        qDebug().noquote() << QStringLiteral("card number:") << data;
        emit SendToWindow(data);
    });
    connect(this, &StationCore::readerChanged, this, &Bridge::SendReadEPCControlStyatusToWindow);
    connect(this, &StationCore::bindingAnswered, this, &Bridge::SendBindingStatusToWindow);
    connect(this, &StationCore::outboxChanged, this, &Bridge::SendOutboxStatusToWindow);
    connect(this, &StationCore::bindingRefused, this, &Bridge::SendRefusedToWindow);
    connect(this, &StationCore::writeFaultChanged, this, &Bridge::SendOutboxWriteFaultToWindow);
    connect(this, &StationCore::databaseLogRecovered, this, &Bridge::SendDatabaseLogRecoveredToWindow);
}

void Bridge::reopenReader(const QString &comName, long baudRate)
{
    openReader(comName, baudRate);
}

void Bridge::reconnectServer(const QString &host, long port)
{
    connectServer(host, port);
}

} // namespace vidstation
