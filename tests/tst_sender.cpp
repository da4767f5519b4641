#include "DatabaseWorker.h"
#include "LinkTimings.h"
#include "OutcomeWriter.h"
#include "dbtestutil.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using station::OutcomeWriter;

// The writer of the server's answers against a real database worker, without a window or a server.
class TestSender : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void takenRowsGoInOneCommit();
    void anAnswerTheDatabaseRefusesIsWrittenAgainLater();

private:
    QString file() const { return m_dir->filePath(QStringLiteral("KV_DATA")); }
    qint64 pendingRows();

    std::unique_ptr<TestFolder> m_dir;
};

void TestSender::init()
{
    m_dir = std::make_unique<TestFolder>();
    QVERIFY(m_dir->isValid());
    RawConnection raw(file(), QStringLiteral("schema"));
    QVERIFY(raw.makeSchema());
    QVERIFY(fillBindingOutbox(raw, 5));
}

void TestSender::cleanup()
{
    m_dir.reset();
}

qint64 TestSender::pendingRows()
{
    RawConnection raw(file(), QStringLiteral("count"));
    return raw.scalar(QStringLiteral("SELECT COUNT(*) FROM BindingOutbox WHERE State = 'pending'"))
        .toLongLong();
}

void TestSender::takenRowsGoInOneCommit()
{
    DatabaseWorker worker(file());
    worker.start();
    {
        OutcomeWriter writer(&worker, LinkTimings());
        QSignalSpy drained(&writer, &OutcomeWriter::drained);
        QSignalSpy written(&writer, &OutcomeWriter::written);
        const quint64 before = worker.requestsMade();
        for (qint64 seq = 1; seq <= 4; ++seq)
            writer.take(seq);
        QCOMPARE(writer.unrecorded(), 4);
        // Gathered until the group is due.
        QVERIFY(!writer.writing());
        QCOMPARE(worker.requestsMade(), before);
        QVERIFY(drained.wait(5000));
        // One write for the four, and it was taken.
        QCOMPARE(worker.requestsMade(), before + 1);
        QCOMPARE(written.count(), 1);
        QCOMPARE(writer.unrecorded(), 0);
        QCOMPARE(writer.failedWrites(), 0);
    }
    QCOMPARE(pendingRows(), 1);
}

void TestSender::anAnswerTheDatabaseRefusesIsWrittenAgainLater()
{
    DatabaseWorker worker(file());
    worker.setReadOnly(true);
    worker.start();
    LinkTimings timings;
    timings.writeRetryMs = 10;
    timings.writeRetryMaxMs = 40;
    OutcomeWriter writer(&worker, timings);
    QSignalSpy drained(&writer, &OutcomeWriter::drained);
    QSignalSpy written(&writer, &OutcomeWriter::written);
    const quint64 before = worker.requestsMade();
    writer.take(1);
    writer.flush();
    QVERIFY(writer.writing());
    // 10, 20, 40, 40, ... ms between the writes, each one refused.
    QTRY_VERIFY_WITH_TIMEOUT(writer.failedWrites() >= 5, 10000);
    QCOMPARE(writer.writeRetryDelay(), 40);
    // Each failure one write of its own, none of them taken.
    const quint64 writes = worker.requestsMade() - before;
    QVERIFY(writes >= quint64(writer.failedWrites()) && writes <= quint64(writer.failedWrites()) + 1);
    QCOMPARE(written.count(), 0);
    // Kept, never given up, and nothing else goes meanwhile.
    QVERIFY(writer.writing());
    QCOMPARE(writer.unrecorded(), 1);
    QCOMPARE(drained.count(), 0);
}

QTEST_GUILESS_MAIN(TestSender)
#include "tst_sender.moc"
