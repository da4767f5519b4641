/*
 * Connects the window's signals to the station core and the core's back to the window, once, in
 * the constructor. Nothing is stored or checked here, so the core must outlive the bridge's last
 * request.
 */
#include "Bridge.h"

#include "StationCore.h"
#include "globalsettings.h"

#include <QDebug>

namespace vidstation {

Bridge::Bridge(station::StationCore *core, QObject *parent)
    : QObject(parent)
    , m_core(core)
{
    // The settings are read here, on the GUI thread that writes them, and travel by copy.
    connect(this, &Bridge::SendToReadEPCControl_Connect, this,
        [this] { m_core->openReader(DataBase_ComName, DataBase_ComBund.toLong()); });
    connect(this, &Bridge::SendToTCPSocketHelper_Connect, m_core, &station::StationCore::connectServer);

    // The number becomes plain decimal text without padding, so card 1234 reaches the window as
    // "1234".
    connect(m_core, &station::StationCore::cardRead, this, [this](int card) {
        const QString data = QString::number(card);
        qDebug().noquote() << QStringLiteral("card number:") << data;
        emit SendToWindow(data);
    });
    connect(m_core, &station::StationCore::readerChanged, this, &Bridge::SendReadEPCControlStyatusToWindow);
    connect(m_core, &station::StationCore::bindingAnswered, this, &Bridge::SendBindingStatusToWindow);
}

} // namespace vidstation
