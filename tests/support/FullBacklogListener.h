#ifndef FULLBACKLOGLISTENER_H
#define FULLBACKLOGLISTENER_H

#include <QTcpSocket>
#include <QtGlobal>

// A listener on 127.0.0.1 whose accept queue is already full: further connection requests are
// dropped, so that a connect neither succeeds nor fails until the caller gives up on it.
class FullBacklogListener
{
public:
    FullBacklogListener();
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener &) = delete;
    FullBacklogListener &operator=(const FullBacklogListener &) = delete;

    // False when the socket could not be set up or the queue could not be filled.
    bool isReady() const { return m_ready; }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    bool m_ready = false;
    QTcpSocket m_filler;
};

#endif // FULLBACKLOGLISTENER_H
