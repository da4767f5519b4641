/*
 * Checks the whole status line of RunningTimeCounter around each carry from seconds up to days.
 * The table rows feed text(), which stops the counter's timer and then calls tick() once per
 * second wanted, so a day passes at once. The other two tests take a fresh counter, one read
 * before any tick and one left to its timer in the event loop.
 */
#include "RunningTimeCounter.h"

#include <QSignalSpy>
#include <QtTest>

using vidstation::RunningTimeCounter;

class TestRunningTime : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void startsAtNothing();
    void countsOnItsOwnTimer();
};

void TestRunningTime::text_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("text");
    QTest::newRow("first") << 1 << "系统累计运行时间--0天:0时:0分:1秒--";
    QTest::newRow("59") << 59 << "系统累计运行时间--0天:0时:0分:59秒--";
    QTest::newRow("60") << 60 << "系统累计运行时间--0天:0时:1分:0秒--";
    QTest::newRow("hour less a second") << 3599 << "系统累计运行时间--0天:0时:59分:59秒--";
    QTest::newRow("hour") << 3600 << "系统累计运行时间--0天:1时:0分:0秒--";
    QTest::newRow("day less a second") << 86399 << "系统累计运行时间--0天:23时:59分:59秒--";
    QTest::newRow("day rollover") << 86400 << "系统累计运行时间--1天:0时:0分:0秒--";
    // 3661 is 3600 + 60 + 1, so each of the four fields shows 1.
    QTest::newRow("day and a bit") << 86400 + 3661 << "系统累计运行时间--1天:1时:1分:1秒--";
    QTest::newRow("ten days") << 10 * 86400 + 7 << "系统累计运行时间--10天:0时:0分:7秒--";
}

void TestRunningTime::text()
{
    QFETCH(int, ticks);
    QFETCH(QString, text);
    RunningTimeCounter counter;
    counter.stop();
    QSignalSpy told(&counter, &RunningTimeCounter::textChanged);
    for (int i = 0; i < ticks; ++i)
        counter.tick();
    QCOMPARE(counter.text(), text);
    // Each second is told, the last with the text shown.
    QCOMPARE(told.count(), ticks);
    // last() needs at least one recorded signal, so a row must have ticks of 1 or more; zero is
    // left to startsAtNothing().
    QCOMPARE(told.last().at(0).toString(), text);
}

void TestRunningTime::startsAtNothing()
{
    RunningTimeCounter counter;
    QCOMPARE(counter.text(), QStringLiteral("系统累计运行时间--0天:0时:0分:0秒--"));
}

void TestRunningTime::countsOnItsOwnTimer()
{
    // The real second, once.
    RunningTimeCounter counter;
    QSignalSpy told(&counter, &RunningTimeCounter::textChanged);
    QVERIFY(told.wait(3000));
    QCOMPARE(told.first().at(0).toString(), QStringLiteral("系统累计运行时间--0天:0时:0分:1秒--"));
}

QTEST_GUILESS_MAIN(TestRunningTime)
#include "tst_runningtime.moc"
