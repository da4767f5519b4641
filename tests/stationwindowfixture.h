#ifndef STATIONWINDOWFIXTURE_H
#define STATIONWINDOWFIXTURE_H

#include "LinkTimings.h"
#include "MainWindow.h"
#include "MessageBoxResponder.h"
#include "PtyPair.h"
#include "SignKey.h"
#include "SimServer.h"
#include "StationSetup.h"
#include "globalsettings.h"
#include "pingtestutil.h"
#include "stationtestutil.h"
#include "windowsettle.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// One station window against the simulated server, for the tests of what the window does with its
// bindings: a database file of its own holding the server's address (an unused port), a reader on a
// pseudo-terminal, every message box answered, the server's frames collected in order. A test class
// derives from it, calls setUpStation() in init() and tearDownStation() in cleanup().
class StationWindowFixture
{
protected:
    explicit StationWindowFixture(const LinkTimings &timings)
        : m_timings(timings)
    { }

    void setUpStation()
    {
        m_db = std::make_unique<StationDatabase>();
        QVERIFY(m_db->isOpen());
        m_reader = std::make_unique<PtyPair>();
        QVERIFY(m_reader->isOpen());
        m_port = unusedPort();
        QVERIFY(m_port != 0);
        QVERIFY(m_db->set(ServerIP, QStringLiteral("127.0.0.1")));
        QVERIFY(m_db->set(ServerProt, QString::number(m_port)));
        DataBase_ComName = m_reader->slavePath();
        DataBase_ComBund = QStringLiteral("57600");
        m_responder = std::make_unique<MessageBoxResponder>();
        m_frames.clear();
    }

    // The window before the database it uses.
    void tearDownStation()
    {
        m_window.reset();
        m_probe.reset();
        m_responder.reset();
        m_reader.reset();
        m_db.reset();
    }

    // The window with the fixture's timings, shown; null when it was never exposed.
    MainWindow *start()
    {
        m_probe = std::make_unique<AnsweringProbe>();
        m_window = std::make_unique<MainWindow>(
            vidstation::buildStationCore(m_SqliteAssistant, m_timings), nullptr, m_probe.get());
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return nullptr;
        return m_window.get();
    }

    // The simulated server signing with the station's key, on the station's port unless another is given.
    bool startServer(SimServer *server, quint16 port = 0)
    {
        server->setSignKey(SignKey::value());
        QObject::connect(
            server, &SimServer::frameReceived, server, [this](quint8 opCode, const QByteArray &body, bool) {
                m_frames.append({opCode, body});
            });
        return server->listen(QHostAddress::LocalHost, port ? port : m_port);
    }

    bool bind(int card, const QString &plate)
    {
        return bindOnWindow(m_window.get(), m_reader.get(), card, plate);
    }

    static quint16 unusedPort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    std::unique_ptr<StationDatabase> m_db;
    std::unique_ptr<PtyPair> m_reader;
    std::unique_ptr<MessageBoxResponder> m_responder;
    std::unique_ptr<AnsweringProbe> m_probe;
    std::unique_ptr<MainWindow> m_window;
    LinkTimings m_timings;
    QList<QPair<quint8, QByteArray>> m_frames; // opcode and body of each frame the server received
    quint16 m_port = 0;
};

#endif // STATIONWINDOWFIXTURE_H
