#ifndef BRIDGE_H
#define BRIDGE_H

#include <QObject>
#include <QString>

namespace station {
class StationCore;
}

namespace vidstation {

// The window's start and its reactions under their own names: the two start requests (the reader's
// port as the loaded settings name it, the server the reachability test found) go to the station
// core, and the card read, the reader's state and the server's answer to a binding come back. The
// window builds one around the core it is handed; everything else it asks the core itself.
class Bridge : public QObject
{
    Q_OBJECT

public:
    explicit Bridge(station::StationCore *core, QObject *parent = nullptr);

signals:
    void SendToReadEPCControl_Connect();
    void SendToWindow(QString data);
    void SendReadEPCControlStyatusToWindow(bool sattus);
    void SendBindingStatusToWindow(bool sattus);
    void SendToTCPSocketHelper_Connect(QString Host, long Prot);

private:
    station::StationCore *m_core;
};

} // namespace vidstation

#endif // BRIDGE_H
