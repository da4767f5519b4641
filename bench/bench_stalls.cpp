// Stalls of the station's GUI thread, measured as the lateness of a 2 ms timer on it:
//  - idle: the main window shown, no reader, no server, for some seconds; the stalls over 5 ms and
//    how far apart they come (a clock that stalls the window once a second shows as ~1000 ms);
//  - login: the login dialog checking passwords (PBKDF2 at the stored hash's iterations), against
//    the same dialog idle.
//
//   build/bin/bench_stalls [IDLE_SECONDS]
#include "DatabaseSchema.h"
#include "LoginDlg.h"
#include "MainWindow.h"
#include "StationSetup.h"
#include "PasswordHash.h"
#include "PingProbe.h"
#include "SettingKeys.h"
#include "SqliteAssistant.h"
#include "globalsettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class SilentProbe : public PingProbe
{
protected:
    void launch(const QStringList &) override { conclude(false, QByteArray()); }
};

// Lateness of a 2 ms precise timer: every gap over the period is a stall of the thread.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_Timer.setTimerType(Qt::PreciseTimer);
        m_Timer.setInterval(kPeriod);
        connect(&m_Timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_Clock.nsecsElapsed();
            const double late = double(now - m_Last) / 1e6 - kPeriod;
            m_Last = now;
            if (late > m_Worst)
                m_Worst = late;
            if (late > 5.0)
                m_Stalls.push_back({double(now) / 1e6, late});
        });
    }
    void start()
    {
        m_Worst = 0;
        m_Stalls.clear();
        m_Clock.start();
        m_Last = 0;
        m_Timer.start();
    }
    void stop() { m_Timer.stop(); }
    double worst() const { return m_Worst; }
    // The stalls over 5 ms: when (ms since start) and how long.
    struct Stall
    {
        double at;
        double ms;
    };
    const std::vector<Stall> &stalls() const { return m_Stalls; }

private:
    static constexpr int kPeriod = 2;
    QTimer m_Timer;
    QElapsedTimer m_Clock;
    qint64 m_Last = 0;
    double m_Worst = 0;
    std::vector<Stall> m_Stalls;
};

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void printStalls(const char *what, const StallMeter &meter)
{
    const auto &stalls = meter.stalls();
    double median = 0;
    if (stalls.size() > 1) {
        std::vector<double> gaps;
        for (size_t i = 1; i < stalls.size(); ++i)
            gaps.push_back(stalls[i].at - stalls[i - 1].at);
        std::sort(gaps.begin(), gaps.end());
        median = gaps[gaps.size() / 2];
    }
    std::printf("%s: longest stall %.1f ms; %zu stalls over 5 ms", what, meter.worst(), stalls.size());
    if (median > 0)
        std::printf(", median %.0f ms apart", median);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(image);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int idleSeconds = argc > 1 ? QByteArray(argv[1]).toInt() : 6;

    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(dir.filePath(QStringLiteral("KV_DATA")));
        if (!db.open() || !DatabaseSchema::apply(db)) {
            std::fprintf(stderr, "cannot make the database\n");
            return 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    m_SqliteAssistant = new SqliteAssistant(nullptr);
    m_SqliteAssistant->setDatabaseName(dir.filePath(QStringLiteral("KV_DATA")));
    if (m_SqliteAssistant->connectSql() != 0) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    const QString password = QStringLiteral("bench password");
    m_SqliteAssistant->Insert_SystemConfigInfo(SettingKeys::LoginPassword, PasswordHash::hash(password));
    DataBase_ComName = QStringLiteral("/dev/no-such-reader");

    StallMeter meter;
    {
        SilentProbe probe;
        MainWindow window(vidstation::buildStationCore(m_SqliteAssistant), nullptr, &probe);
        window.show();
        runFor(1500); // the start's one-off work is not idle
        meter.start();
        runFor(idleSeconds * 1000);
        meter.stop();
        printStalls("idle main window", meter);
    }

    // Login: ten wrong tries through the dialog, against the same hash checked on the GUI thread.
    {
        LoginDlg dialog(vidstation::buildStationCore(m_SqliteAssistant));
        dialog.show();
        runFor(1500);
        auto *user = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_user"));
        auto *pwd = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_pwd"));
        auto *login = dialog.findChild<QPushButton *>(QStringLiteral("pbn_login"));
        const QString stored = m_SqliteAssistant->Select_SystemConfigInfo(SettingKeys::LoginPassword);
        const int tries = 4; // five in a row would start the wait
        meter.start();
        for (int i = 0; i < tries; ++i) {
            QEventLoop loop;
            QObject::connect(&dialog, &LoginDlg::loginChecked, &loop, &QEventLoop::quit);
            user->setText(QStringLiteral("admin"));
            pwd->setText(QStringLiteral("wrong %1").arg(i));
            QTimer::singleShot(20, login, &QPushButton::click);
            loop.exec();
        }
        meter.stop();
        const double dialogWorst = meter.worst();
        meter.start();
        for (int i = 0; i < tries; ++i) {
            QTimer::singleShot(20, &dialog, [&] { PasswordHash::verify(QStringLiteral("wrong"), stored); });
            runFor(40);
        }
        meter.stop();
        std::printf(
            "login (PBKDF2, %d tries): longest stall %.1f ms in the dialog; %.1f ms with the hash on the GUI "
            "thread; ratio %.2f\n",
            tries, dialogWorst, meter.worst(), dialogWorst / qMax(0.1, meter.worst()));
    }
    return 0;
}
