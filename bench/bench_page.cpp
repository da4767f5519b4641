// The binding page's GUI time with a full history: 100,000 history rows and 1,000 bindings pending,
// against the same page on an empty file, in the same run.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_page [ROWS]
//
// Printed for both files: the page's opening (window built, shown, list read), and the longest stall of
// the GUI thread (lateness of a 5 ms timer) while 20 binds are saved, confirmed and the list updated.
#include "BindingPage.h"
#include "Bridge.h"
#include "DatabaseWorker.h"
#include "MainWindow.h"
#include "StationSetup.h"
#include "PingProbe.h"
#include "SignKey.h"
#include "SqliteAssistant.h"
#include "globalsettings.h"
#include "benchdatabase.h"
#include "stallmeter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// The start-up ping never answers: no server, every binding stays pending.
class SilentProbe : public PingProbe
{
protected:
    void launch(const QStringList &) override { conclude(false, QByteArray()); }
};

// History over 170 days (none old enough to be pruned), the reader's card numbers, and settings for a
// server that never answers.
bool fill(const QString &file, int history, int pending)
{
    BenchRows rows;
    rows.history = history;
    rows.days = 170;
    rows.pending = pending;
    return fillStationFile(file, rows)
        && runOnFile(file,
            QStringLiteral("INSERT OR REPLACE INTO SystemConfigInfo (Key, Value) VALUES "
                           "('ServerIP', '127.0.0.1'), ('ServerProt', '9'), ('SignKey', '604817')"));
}

struct Figures
{
    qint64 openMs = -1;
    qint64 worstStallMs = -1;
};

Figures measure(const QString &file)
{
    Figures figures;
    m_SqliteAssistant = new SqliteAssistant(nullptr);
    m_SqliteAssistant->setDatabaseName(file);
    m_SqliteAssistant->setConnectionName(file);
    if (m_SqliteAssistant->connectSql() != 0)
        return figures;
    SignKey::set(QByteArrayLiteral("604817"));
    DataBase_ServerIP = QStringLiteral("127.0.0.1");
    DataBase_ServerProt = QStringLiteral("9");
    SilentProbe probe;
    QElapsedTimer clock;
    clock.start();
    {
        MainWindow window(vidstation::buildStationCore(m_SqliteAssistant), nullptr, &probe);
        // The list is read by the database worker: the page is open once its answer is shown.
        bool listRead = false;
        if (auto *page = window.findChild<vidstation::BindingPage *>())
            QObject::connect(page, &vidstation::BindingPage::recentBindingsRead, &window,
                [&listRead] { listRead = true; });
        window.show();
        QCoreApplication::processEvents();
        while (!listRead && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        figures.openMs = clock.elapsed();

        auto *card = window.findChild<QLineEdit *>(QStringLiteral("lineEdit_EPC"));
        auto *plate = window.findChild<QLineEdit *>(QStringLiteral("lineEdit_CarPlnum"));
        auto *bind = window.findChild<QPushButton *>(QStringLiteral("pbn_Bind"));
        StallMeter stalls;
        stalls.start();
        for (int i = 0; i < 20; ++i) {
            card->setText(QString::number(40000 + i));
            plate->setText(QStringLiteral("京B%1").arg(10000 + i));
            bind->click();
            QElapsedTimer wait;
            wait.start();
            // The worker's answer clears the fields; the list is read again after it.
            while ((!card->text().isEmpty() || !bind->isEnabled()) && wait.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 settle = wait.elapsed();
            while (wait.elapsed() < settle + 300)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        figures.worstStallMs = stalls.stop();
    }
    delete m_SqliteAssistant;
    m_SqliteAssistant = nullptr;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(image);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full/KV_DATA"));
    const QString empty = dir.filePath(QStringLiteral("empty/KV_DATA"));
    QDir(dir.path()).mkpath(QStringLiteral("full"));
    QDir(dir.path()).mkpath(QStringLiteral("empty"));
    if (!fill(full, rows, 1000) || !fill(empty, 0, 0)) {
        std::fprintf(stderr, "bench_page: cannot make the files\n");
        return 1;
    }
    const Figures base = measure(empty);
    const Figures loaded = measure(full);
    std::printf("page open:              %lld ms with %d history rows and 1000 pending, %lld ms empty\n",
        static_cast<long long>(loaded.openMs), rows, static_cast<long long>(base.openMs));
    std::printf("longest GUI stall, binds: %lld ms with them, %lld ms empty\n",
        static_cast<long long>(loaded.worstStallMs), static_cast<long long>(base.worstStallMs));
    return loaded.openMs < 0 || base.openMs < 0 ? 1 : 0;
}
