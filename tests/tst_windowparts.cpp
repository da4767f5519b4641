/*
 * Checks a counter that turns seconds into a day, hour and minute text, and a watch that signals
 * when the date changes. Arithmetic is tested without waiting, by calling the tick directly or by
 * giving the watch a frozen clock. One further test for each lets real timers run and waits in the
 * event loop for the signal. Each test builds its own object, so none depends on another's state
 * or order.
 */
#include "HistoryDayWatch.h"
#include "RunningTimeCounter.h"

#include <QElapsedTimer>

#include <QSignalSpy>
#include <QtTest>

using station::HistoryDayWatch;
using vidstation::RunningTimeCounter;

class TestWindowParts : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void startsAtNothing();
    void countsOnItsOwnTimer();

    void dayWatchArms_data();
    void dayWatchArms();
    void dayChangedOnlyPastMidnight();
};

void TestWindowParts::text_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("text");
    // To the minute: the seconds are counted, not shown.
    QTest::newRow("first") << 1 << "运行 0天 0时 0分";
    QTest::newRow("59") << 59 << "运行 0天 0时 0分";
    QTest::newRow("60") << 60 << "运行 0天 0时 1分";
    QTest::newRow("hour less a second") << 3599 << "运行 0天 0时 59分";
    QTest::newRow("hour") << 3600 << "运行 0天 1时 0分";
    QTest::newRow("day less a second") << 86399 << "运行 0天 23时 59分";
    QTest::newRow("day rollover") << 86400 << "运行 1天 0时 0分";
    // 86400 + 3661 is one day, one hour, one minute and one second; the last second is dropped
    // from the text.
    QTest::newRow("day and a bit") << 86400 + 3661 << "运行 1天 1时 1分";
    QTest::newRow("ten days") << 10 * 86400 + 7 << "运行 10天 0时 0分";
}

void TestWindowParts::text()
{
    QFETCH(int, ticks);
    QFETCH(QString, text);
    RunningTimeCounter counter;
    // Stopped so that a timer tick cannot add to the ticks made by hand, which are counted exactly
    // below.
    counter.stop();
    QSignalSpy told(&counter, &RunningTimeCounter::textChanged);
    for (int i = 0; i < ticks; ++i)
        counter.tick();
    QCOMPARE(counter.text(), text);
    // Each second is told, the last with the text shown.
    QCOMPARE(told.count(), ticks);
    QCOMPARE(told.last().at(0).toString(), text);
}

void TestWindowParts::startsAtNothing()
{
    RunningTimeCounter counter;
    QCOMPARE(counter.text(), QStringLiteral("运行 0天 0时 0分"));
}

void TestWindowParts::countsOnItsOwnTimer()
{
    // The real second, once.
    RunningTimeCounter counter;
    QSignalSpy told(&counter, &RunningTimeCounter::textChanged);
    QVERIFY(told.wait(3000));
    // One second still reads as zero minutes, so the signal, not the text, proves that the timer
    // ran.
    QCOMPARE(told.first().at(0).toString(), QStringLiteral("运行 0天 0时 0分"));
}

namespace {
// The text must carry milliseconds to match the format; otherwise the result is an invalid
// QDateTime.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}
} // namespace

void TestWindowParts::dayWatchArms_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("armedMs");
    // A second past midnight, and at least hourly.
    QTest::newRow("two seconds before midnight") << at("2026-12-31 23:59:58.000") << 3000;
    // 100 ms are left of the day, plus the second past midnight: 1100.
    QTest::newRow("just before midnight") << at("2026-12-31 23:59:59.900") << 1100;
    QTest::newRow("noon") << at("2026-12-31 12:00:00.000") << 3600 * 1000;
    QTest::newRow("just past midnight") << at("2027-01-01 00:00:00.500") << 3600 * 1000;
}

void TestWindowParts::dayWatchArms()
{
    QFETCH(QDateTime, now);
    QFETCH(int, armedMs);
    HistoryDayWatch watch(nullptr, [now] { return now; });
    QVERIFY(watch.remainingMs() <= armedMs);
    // The remaining time shrinks as the test runs, so up to a second less than the armed value
    // passes.
    QVERIFY(watch.remainingMs() > armedMs - 1000);
}

void TestWindowParts::dayChangedOnlyPastMidnight()
{
    // A clock at half speed, from 1.2 s before midnight: the first look (2.2 s on) still sees the old
    // day, the second one the new day.
    const QDateTime start = at("2026-12-31 23:59:58.800");
    QElapsedTimer elapsed;
    elapsed.start();
    // Holds `elapsed` by reference, so that must outlive the watch. At 2.2 s real time this reads
    // 23:59:59.900, which arms another 1.1 s; at 3.3 s it reads 00:00:00.450.
    const auto clock = [start, &elapsed] { return start.addMSecs(elapsed.elapsed() / 2); };
    HistoryDayWatch watch(nullptr, clock);
    QDateTime toldAt;
    // Takes the clock's reading during the signal itself, not after the wait has returned.
    connect(&watch, &HistoryDayWatch::dayChanged, this, [&] { toldAt = clock(); });
    QSignalSpy told(&watch, &HistoryDayWatch::dayChanged);
    QVERIFY(told.wait(10000));
    QCOMPARE(told.count(), 1);
    QCOMPARE(toldAt.date(), QDate(2027, 1, 1));
    // Armed again for the next day at once.
    QVERIFY(watch.remainingMs() > 0);
}

QTEST_GUILESS_MAIN(TestWindowParts)
#include "tst_windowparts.moc"
