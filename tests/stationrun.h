#ifndef STATIONRUN_H
#define STATIONRUN_H

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The real programs in a folder of their own: a copy of vidstation (so that its log holds only this
// run), a KV_DATA made by stationdb, and `stationsim server` or `stationsim reader` as processes.
class StationRun
{
public:
    static QString binDir() { return QString::fromLocal8Bit(qgetenv("STATION_BIN_DIR")); }
    // The day's debug log file of a station whose log folder is `logFolder`, and what it holds.
    static QString logFileIn(const QString &logFolder)
    {
        return logFolder
            + QStringLiteral("/vidstation_Debug_%1_log.txt")
                  .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }
    static QString logIn(const QString &logFolder)
    {
        QFile file(logFileIn(logFolder));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    StationRun()
    {
        m_ok = m_dir.isValid() && QDir().mkpath(folder())
            && QFile::copy(
                binDir() + QStringLiteral("/vidstation"), folder() + QStringLiteral("/vidstation"));
    }
    ~StationRun()
    {
        stopStation();
        stopServer();
        stopReader();
    }
    StationRun(const StationRun &) = delete;
    StationRun &operator=(const StationRun &) = delete;

    bool isValid() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }
    QString folder() const { return m_dir.filePath(QStringLiteral("bin")); }

    // Runs stationdb in the folder; its output, or a null string when it failed.
    QString stationdb(const QStringList &args, const QByteArray &input = QByteArray()) const
    {
        QString output;
        QString errors;
        if (runStationdb(args, input, &output, &errors) != 0) {
            qWarning() << "stationdb" << args << errors;
            return QString();
        }
        return output.isNull() ? QStringLiteral("") : output;
    }
    // Runs stationdb in the folder; its exit code, or -1 when it did not start, end or exit normally.
    int runStationdb(const QStringList &args, const QByteArray &input = QByteArray(),
        QString *output = nullptr, QString *errors = nullptr) const
    {
        return runStationdbIn(m_dir.path(), args, input, output, errors);
    }
    // The same in `workDir`; what it printed is passed back even when it crashed.
    static int runStationdbIn(const QString &workDir, const QStringList &args,
        const QByteArray &input = QByteArray(), QString *output = nullptr, QString *errors = nullptr)
    {
        QProcess tool;
        tool.setWorkingDirectory(workDir);
        tool.start(binDir() + QStringLiteral("/stationdb"), args);
        if (!tool.waitForStarted(30000))
            return -1;
        if (!input.isEmpty())
            tool.write(input);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(60000)) {
            tool.kill();
            tool.waitForFinished();
            return -1;
        }
        if (output)
            *output = QString::fromUtf8(tool.readAllStandardOutput());
        if (errors)
            *errors = QString::fromUtf8(tool.readAllStandardError());
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    // A database with every setting the station needs; the reader port does not exist.
    bool prepare(const QString &serverIp, quint16 serverPort, const QByteArray &key)
    {
        return prepare(serverIp, serverPort, key, QStringLiteral("/dev/no-such-reader"));
    }
    // The same with the reader at `comName`.
    bool prepare(const QString &serverIp, quint16 serverPort, const QByteArray &key, const QString &comName)
    {
        // Forced: tests store addresses and keys the station cannot use on purpose.
        const QString set = QStringLiteral("set");
        const QString force = QStringLiteral("--force");
        return !stationdb({QStringLiteral("init")}).isNull()
            && !stationdb({set, QStringLiteral("ServerIP"), serverIp, force}).isNull()
            && !stationdb({set, QStringLiteral("ServerProt"), QString::number(serverPort), force}).isNull()
            && !stationdb({set, QStringLiteral("ComName"), comName, force}).isNull()
            && !stationdb({set, QStringLiteral("ComBund"), QStringLiteral("57600"), force}).isNull()
            && !stationdb({set, QStringLiteral("SignKey"), QString::fromLatin1(key), force}).isNull();
    }
    bool setPassword(const QString &password)
    {
        return !stationdb({QStringLiteral("set-password")}, password.toUtf8() + '\n').isNull();
    }

    // Where startStation() finds vidstation (by default the copy in folder()) and where the station
    // writes its log (by default log/ beside the program; a --data-dir moves it there).
    void setProgramFolder(const QString &programFolder) { m_programFolder = programFolder; }
    QString programFolder() const { return m_programFolder.isEmpty() ? folder() : m_programFolder; }
    void setLogFolder(const QString &logFolder) { m_logFolder = logFolder; }
    QString logFolder() const
    {
        return m_logFolder.isEmpty() ? programFolder() + QStringLiteral("/log") : m_logFolder;
    }

    // A station process of the program in `workDir`, its output discarded; not started yet, owned
    // by the caller.
    std::unique_ptr<QProcess> stationProcess(
        const QString &workDir, const QStringList &arguments, const QProcessEnvironment &env) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(workDir);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setProgram(programFolder() + QStringLiteral("/vidstation"));
        process->setArguments(arguments);
        return process;
    }
    bool startStation(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        return startStation(QStringList(), env);
    }
    bool startStation(const QStringList &arguments,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        const QFileInfo log(logFileIn(logFolder()));
        m_logOffset = log.exists() ? log.size() : 0;
        m_station = stationProcess(m_dir.path(), arguments, env);
        m_station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_station->start();
        return m_station->waitForStarted(10000);
    }
    QProcess *station() const { return m_station.get(); }
    void stopStation() { stop(m_station); }
    void killStation()
    {
        if (!m_station)
            return;
        m_station->kill();
        m_station->waitForFinished(10000);
        m_station.reset();
    }

    // The day's debug log in logFolder(), and the part of it written since startStation().
    QString log() const { return logIn(logFolder()); }
    QString logSinceStart() const
    {
        QFile file(logFileIn(logFolder()));
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_logOffset))
            return QString();
        return QString::fromUtf8(file.readAll());
    }
    int logCount(const QString &text) const { return log().count(text); }

    // `stationsim server` on 127.0.0.1:port with the key and further options; its lines are collected.
    bool startServer(quint16 port, const QByteArray &key, const QStringList &options = QStringList())
    {
        m_serverOutput.clear();
        m_server = startSimulator(QStringList {QStringLiteral("server"), QStringLiteral("--listen"),
                                      QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--sign-key"),
                                      QString::fromLatin1(key)}
            + options);
        return m_server->waitForStarted(10000)
            && QTest::qWaitFor(
                [this] { return serverLines(QStringLiteral("listening")).size() == 1; }, 10000);
    }
    void stopServer() { stop(m_server); }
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

    // `stationsim reader` behind the symbolic link `link`, writing `card` every `every` seconds;
    // true once the link is in place.
    bool startReader(const QString &link, int card, const QString &every = QStringLiteral("0.3"))
    {
        m_reader = startSimulator({QStringLiteral("reader"), QStringLiteral("--link"), link,
            QStringLiteral("--card"), QString::number(card), QStringLiteral("--every"), every});
        if (!m_reader->waitForStarted(10000))
            return false;
        // The first line is printed once the link is in place.
        QElapsedTimer waited;
        waited.start();
        while (!m_reader->canReadLine() && waited.elapsed() < 10000)
            m_reader->waitForReadyRead(1000);
        return m_reader->canReadLine() && m_reader->readLine().startsWith("reader /dev/")
            && QFileInfo(link).isSymLink();
    }
    // SIGTERM: the simulator closes its side of the line and removes the link, as an unplug does.
    void stopReader() { stop(m_reader); }

    static quint16 unusedPort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

private:
    static std::unique_ptr<QProcess> startSimulator(const QStringList &args)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(binDir() + QStringLiteral("/stationsim"), args);
        return process;
    }
    // SIGTERM first (QProcess::terminate), then a kill for a process that does not end.
    static void stop(std::unique_ptr<QProcess> &process)
    {
        if (!process)
            return;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(10000);
        }
        process.reset();
    }

    QTemporaryDir m_dir;
    bool m_ok = false;
    QString m_programFolder;
    QString m_logFolder;
    qint64 m_logOffset = 0;
    std::unique_ptr<QProcess> m_station;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_reader;
    QString m_serverOutput;
};

#endif // STATIONRUN_H
