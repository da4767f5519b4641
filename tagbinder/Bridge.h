#ifndef TAGBINDER_BRIDGE_H
#define TAGBINDER_BRIDGE_H

#include <QObject>
#include <QString>

class ReadEPCControl;
class ReaderThread;
class TCPSocketHelper;

namespace tagbinder {

// The tool's coordinator: the server link on the GUI thread, the reader link on a thread of its
// own, card frames decoded here.
class Bridge : public QObject
{
    Q_OBJECT

public:
    Bridge(const QString &serverIP, quint16 serverPort, QObject *parent = nullptr);
    ~Bridge() override;

signals:
    void SendToTCPSocketHelperConnect();
    void SendToTCPSocketHelperRegister();
    void SendToTCPSocketHelperBinding(QString epc, QString carPlnum);
    void SendToReadEPCControl_Start_Read(QString ComName, long baudRate);
    void SendToWindow(int data);

private:
    void ReadEPCControl_Func();

    ReadEPCControl *m_ReadEPCControl = nullptr;
    TCPSocketHelper *m_TCPSocketHelper = nullptr;
    ReaderThread *m_ReadEPCControl_thread = nullptr;
};

} // namespace tagbinder

#endif // TAGBINDER_BRIDGE_H
