#ifndef STATIONRUN_H
#define STATIONRUN_H

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The real programs in a folder of their own: a copy of vidstation (so that its log holds only this
// run), a KV_DATA made by stationdb, and `stationsim server` as a process.
class StationRun
{
public:
    static QString binDir() { return QString::fromLocal8Bit(qgetenv("STATION_BIN_DIR")); }

    StationRun()
    {
        m_ok = m_dir.isValid() && QDir().mkpath(folder())
               && QFile::copy(binDir() + QStringLiteral("/vidstation"), folder() + QStringLiteral("/vidstation"));
    }
    ~StationRun()
    {
        stopStation();
        stopServer();
    }
    StationRun(const StationRun &) = delete;
    StationRun &operator=(const StationRun &) = delete;

    bool isValid() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    QString folder() const { return m_dir.filePath(QStringLiteral("bin")); }

    // Runs stationdb in the folder; its output, or a null string when it failed.
    QString stationdb(const QStringList &args, const QByteArray &input = QByteArray()) const
    {
        QProcess tool;
        tool.setWorkingDirectory(m_dir.path());
        tool.start(binDir() + QStringLiteral("/stationdb"), args);
        if (!tool.waitForStarted(10000))
            return QString();
        if (!input.isEmpty())
            tool.write(input);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            qWarning() << "stationdb" << args << tool.readAllStandardError();
            return QString();
        }
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        return out.isNull() ? QStringLiteral("") : out;
    }

    // A database with every setting the station needs; the reader port does not exist.
    bool prepare(const QString &serverIp, quint16 serverPort, const QByteArray &key)
    {
        const QString set = QStringLiteral("set");
        return !stationdb({QStringLiteral("init")}).isNull()
               && !stationdb({set, QStringLiteral("ServerIP"), serverIp}).isNull()
               && !stationdb({set, QStringLiteral("ServerProt"), QString::number(serverPort)}).isNull()
               && !stationdb({set, QStringLiteral("ComName"), QStringLiteral("/dev/no-such-reader")}).isNull()
               && !stationdb({set, QStringLiteral("ComBund"), QStringLiteral("57600")}).isNull()
               && !stationdb({set, QStringLiteral("SignKey"), QString::fromLatin1(key)}).isNull();
    }

    bool startStation(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_station = std::make_unique<QProcess>();
        m_station->setProcessEnvironment(env);
        m_station->setWorkingDirectory(m_dir.path());
        m_station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_station->setStandardOutputFile(QProcess::nullDevice());
        m_station->start(folder() + QStringLiteral("/vidstation"), QStringList());
        return m_station->waitForStarted(10000);
    }
    QProcess *station() const { return m_station.get(); }
    void stopStation()
    {
        if (!m_station)
            return;
        m_station->terminate();
        if (!m_station->waitForFinished(10000)) {
            m_station->kill();
            m_station->waitForFinished(10000);
        }
        m_station.reset();
    }
    void killStation()
    {
        if (!m_station)
            return;
        m_station->kill();
        m_station->waitForFinished(10000);
        m_station.reset();
    }

    QString log() const
    {
        QFile file(folder() + QStringLiteral("/log/vidstation_Debug_%1_log.txt")
                                  .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int logCount(const QString &text) const { return log().count(text); }

    // `stationsim server` on 127.0.0.1:port with the key and further options; its lines are collected.
    bool startServer(quint16 port, const QByteArray &key, const QStringList &options = QStringList())
    {
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_serverOutput.clear();
        m_server->start(binDir() + QStringLiteral("/stationsim"),
                        QStringList{QStringLiteral("server"), QStringLiteral("--listen"),
                                    QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--sign-key"),
                                    QString::fromLatin1(key)}
                            + options);
        return m_server->waitForStarted(10000)
               && QTest::qWaitFor([this] { return serverLines(QStringLiteral("listening")).size() == 1; }, 10000);
    }
    void stopServer()
    {
        if (!m_server)
            return;
        m_server->terminate();
        if (!m_server->waitForFinished(10000))
            m_server->kill();
        m_server->waitForFinished(10000);
        m_server.reset();
    }
    // The server's lines so far that start with `prefix`.
    QStringList serverLines(const QString &prefix)
    {
        if (m_server)
            m_serverOutput += QString::fromUtf8(m_server->readAllStandardOutput());
        QStringList found;
        const QStringList lines = m_serverOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }

    static quint16 unusedPort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
    std::unique_ptr<QProcess> m_station;
    std::unique_ptr<QProcess> m_server;
    QString m_serverOutput;
};

#endif // STATIONRUN_H
