// The schema's version: a file of each earlier layout brought to the current one with its rows, one
// step at a time; a file of a newer program only read.

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "DatabaseSchema.h"
#include "SqliteAssistant.h"
#include "dbtestutil.h"

using Notice = SqliteAssistant::Notice;

namespace {

// Global because a Qt message handler is a plain function with no place for an object. Captures
// share this one list, so read the lines before the next capture clears it.
QStringList g_messages;

// The text is kept and not passed on, so messages do not reach the test's output while this
// handler is installed.
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_messages << text;
}

// The log lines of what runs between construction and destruction.
class MessageCapture
{
public:
    MessageCapture()
    {
        g_messages.clear();
        m_previous = qInstallMessageHandler(keepMessage);
    }
    // Puts back the handler found at construction. Captures that overlap must therefore end in the
    // reverse order of their start, which local scopes give.
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return g_messages; }

private:
    QtMessageHandler m_previous;
};

QByteArray bytesOf(const QString &path)
{
    // A file that cannot be opened gives an empty array, the same as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Tests prepare a file over a RawConnection, hand it to SqliteAssistant or straight to
// DatabaseSchema::apply(), and judge the outcome by return values, log lines, notices and what the
// file then holds.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void olderLayoutBroughtUp_data();
    void olderLayoutBroughtUp();
    void failedStepStaysBehind();
    void newerFileOnlyRead_data();
    void newerFileOnlyRead();
    void newerFileNotInitialised();
    void currentFileNotWritten();

private:
    // Only the path: the file comes into being when a connection first writes to it. Valid between
    // init() and cleanup(), while m_dir is set.
    QString file() const { return m_dir->filePath(QStringLiteral("KV_DATA")); }
    // A file as an earlier program made it: the eight tables, with or without the outbox, no version.
    void makeLayout(const QString &layout);

    std::unique_ptr<QTemporaryDir> m_dir;
    Notices m_notices;
};

// Qt Test calls this before each test function and again for each data row, so no row sees the
// file or the notices of the one before.
void TestSchema::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_notices.seen.clear();
}

void TestSchema::cleanup()
{
    // Destroying the QTemporaryDir removes the database with its folder. The connections are
    // locals of the tests and are gone by now.
    m_dir.reset();
}

void TestSchema::makeLayout(const QString &layout)
{
    RawConnection raw(file(), QStringLiteral("make"));
    QVERIFY(raw.isOpen());
    // An old layout is the current list of statements less those of the later steps. The history
    // is left out of both layouts, the outbox only of "no outbox". Statements are matched by their
    // full text, so these lists and createStatements() must give identical strings.
    QStringList later = DatabaseSchema::bindingHistoryStatements();
    if (layout == QLatin1String("no outbox"))
        later += DatabaseSchema::bindingOutboxStatements();
    for (const QString &statement : DatabaseSchema::createStatements()) {
        if (!later.contains(statement))
            QVERIFY2(raw.exec(statement), qPrintable(statement));
    }
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO SystemConfigInfo VALUES ('ServerIP', '10.0.0.9')")));
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO CarIDConfigInfo VALUES ('蒙A1', '99')")));
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO UserInfo VALUES ('U1', '张三', 'x')")));
    if (layout == QLatin1String("outbox without history")) {
        // Seq starts at 3 to show that the upgrade keeps the numbers instead of counting afresh.
        // One row is pending and one refused because the history step treats their LastTry and
        // LastError differently.
        QVERIFY(raw.exec(QStringLiteral(
            "INSERT INTO BindingOutbox (Seq, CarPlnum, Epc, CreatedAt, Attempts, LastTry, State, LastError) "
            "VALUES "
            "(3, '蒙A1', '99', '2026-01-01 08:00:00', 2, '2026-01-01 08:01:00', 'pending', 'no reply'), "
            "(4, '蒙A2', '98', '2026-01-01 09:00:00', 0, '2026-01-01 09:00:05', 'refused', '服务器拒绝')")));
    }
    // 0 is what SQLite reports for a file whose version was never set, so both layouts look alike
    // by number and differ only in their tables.
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 0);
}

void TestSchema::olderLayoutBroughtUp_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("way");
    // Two layouts by two ways give four rows. The layout strings are compared literally in
    // makeLayout() and the test, so a changed spelling must be changed there too.
    for (const char *layout : {"no outbox", "outbox without history"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, station").arg(QLatin1String(layout))))
            << layout << "station";
        QTest::newRow(qPrintable(QStringLiteral("%1, init").arg(QLatin1String(layout)))) << layout << "init";
    }
}

// "station" upgrades through connectSql() and then adds one binding; "init" calls
// DatabaseSchema::apply() alone. Both must end with the same tables and old rows, so the expected
// texts differ only by the row for 蒙A5.
void TestSchema::olderLayoutBroughtUp()
{
    QFETCH(QString, layout);
    QFETCH(QString, way);
    makeLayout(layout);
    const bool hadOutbox = layout == QLatin1String("outbox without history");
    {
        MessageCapture capture;
        if (way == QLatin1String("station")) {
            auto db = openAssistant(file(), &m_notices, QStringLiteral("station"));
            QCOMPARE(db->connectSql(), 0L);
            QVERIFY(!db->isNewerSchema());
            // The bind works at once on the brought-up file.
            QCOMPARE(
                db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A5"), QStringLiteral("5")), 0L);
        } else {
            RawConnection raw(file(), QStringLiteral("init"));
            QString error;
            QVERIFY2(DatabaseSchema::apply(raw.db(), &error), qPrintable(error));
        }
        if (way == QLatin1String("station")) {
            // One log line per step, each step in its own transaction.
            QCOMPARE(capture.lines().filter(QStringLiteral("database schema: step")).size(), 2);
            QCOMPARE(capture.lines().filter(QStringLiteral("failed")).size(), 0);
        }
    }
    QVERIFY(m_notices.seen.isEmpty());
    RawConnection raw(file(), QStringLiteral("check"));
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DatabaseSchema::CurrentVersion);
    QCOMPARE(
        raw.scalar(QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key = 'ServerIP'")).toString(),
        QStringLiteral("10.0.0.9"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT Name FROM UserInfo WHERE Code = 'U1'")).toString(),
        QStringLiteral("张三"));
    const bool bound = way == QLatin1String("station");
    QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(CarPlnum || '=' || Epc) FROM CarIDConfigInfo"))
                 .toString(),
        bound ? QStringLiteral("蒙A1=99,蒙A5=5") : QStringLiteral("蒙A1=99"));
    // Without rows group_concat gives NULL, which toString() turns into an empty string, so an
    // empty QString is the right expectation for an empty table.
    QString outbox = hadOutbox ? QStringLiteral("3蒙A1pending2,4蒙A2refused0") : QString();
    // Each entry is Seq, CarPlnum, State, Attempts and StateAt run together, then Reason between
    // bars. The refused row takes its LastTry and LastError, so "refused", 0 and the time read as
    // "refused02026-01-01 09:00:05". The pending row gets neither, though it had both. They must
    // be empty strings: a NULL would make the whole entry NULL and group_concat would skip it.
    QString history = hadOutbox
        ? QStringLiteral("3蒙A1pending2||,4蒙A2refused02026-01-01 09:00:05|服务器拒绝|")
        : QString();
    if (bound) {
        // The new binding follows the highest Seq kept: 5 after 3 and 4, or 1 in an outbox just
        // made.
        const QString seq = hadOutbox ? QStringLiteral("5") : QStringLiteral("1");
        outbox += (outbox.isEmpty() ? QString() : QStringLiteral(",")) + seq + QStringLiteral("蒙A5pending0");
        history +=
            (history.isEmpty() ? QString() : QStringLiteral(",")) + seq + QStringLiteral("蒙A5pending0||");
    }
    // The inner ORDER BY sets the order in which the rows reach group_concat, which has none of
    // its own here.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(Seq || CarPlnum || State || Attempts) FROM "
                                       "(SELECT * FROM BindingOutbox ORDER BY Seq)"))
                 .toString(),
        outbox);
    // The outbox's rows have their history from the step on: the acknowledgement finds them there.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(Seq || CarPlnum || State || Attempts || StateAt "
                                       "|| '|' || Reason || '|') "
                                       "FROM (SELECT * FROM BindingHistory ORDER BY Seq)"))
                 .toString(),
        history);
    // Every table and index of the current version is there, and nothing else was added.
    QStringList names;
    QSqlQuery q(raw.db());
    // Names beginning with sqlite are SQLite's own, such as the automatic indexes behind UNIQUE
    // columns, and are not part of the comparison.
    QVERIFY(
        q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY name")));
    while (q.next())
        names << q.value(0).toString();
    QStringList expected = DatabaseSchema::tableNames()
        + QStringList {QStringLiteral("BindingOutbox"), QStringLiteral("BindingOutbox_State"),
            QStringLiteral("BindingHistory"), QStringLiteral("BindingHistory_Seq"),
            QStringLiteral("BindingHistory_CreatedAt")};
    expected.sort();
    QCOMPARE(names, expected);
}

void TestSchema::failedStepStaysBehind()
{
    makeLayout(QStringLiteral("no outbox"));
    {
        // Something in the file takes the name the second step needs: the first step stays in.
        RawConnection raw(file(), QStringLiteral("block"));
        // Tables and indexes share one set of names in SQLite, so this table makes the creation of
        // the index of that name fail. The index needs its table first, so the step fails with
        // part of its work done.
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE BindingHistory_Seq (a TEXT)")));
    }
    {
        MessageCapture capture;
        auto db = openAssistant(file(), &m_notices, QStringLiteral("station"));
        // A failed step does not fail the connection: the station still opens the file and works
        // with the layout it has.
        QCOMPARE(db->connectSql(), 0L);
        QCOMPARE(capture.lines().filter(QStringLiteral("step 1 (the binding outbox) done")).size(), 1);
        QCOMPARE(capture.lines().filter(QStringLiteral("step 2 (the binding history) failed")).size(), 1);
        // Without its history a binding is not saved: the two tables never disagree.
        QCOMPARE(
            db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A5"), QStringLiteral("5")), -1L);
    }
    {
        RawConnection raw(file(), QStringLiteral("check"));
        // The version counts the steps that were committed, so it stands at 1 and the next start
        // knows where to resume.
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 1);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'BindingOutbox'"))
                     .toInt(),
            1);
        // The history table made before the failing index is rolled back with the step.
        QCOMPARE(
            raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'BindingHistory'"))
                .toInt(),
            0);
        // The refused binding left no trace in either table: the outbox is empty here and 蒙A5 is
        // absent from CarIDConfigInfo below, so the save is all or nothing.
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt(), 0);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(CarPlnum) FROM CarIDConfigInfo")).toString(),
            QStringLiteral("蒙A1"));
        QVERIFY(raw.exec(QStringLiteral("DROP TABLE BindingHistory_Seq")));
    }
    // The next start goes on from where the file is.
    MessageCapture capture;
    auto db = openAssistant(file(), &m_notices, QStringLiteral("again"));
    QCOMPARE(db->connectSql(), 0L);
    // Equal lists mean that every step line of this start is the "done" line of step 2; with the
    // count of 1 below, step 1 was not run again.
    QCOMPARE(capture.lines().filter(QStringLiteral("database schema: step")),
        capture.lines().filter(QStringLiteral("step 2 (the binding history) done")));
    QCOMPARE(capture.lines().filter(QStringLiteral("database schema: step")).size(), 1);
    QCOMPARE(db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A5"), QStringLiteral("5")), 0L);
    RawConnection raw(file(), QStringLiteral("check"));
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DatabaseSchema::CurrentVersion);
}

void TestSchema::newerFileOnlyRead_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("opened for writing") << false;
    QTest::newRow("opened read-only") << true;
}

void TestSchema::newerFileOnlyRead()
{
    QFETCH(bool, readOnly);
    {
        RawConnection raw(file(), QStringLiteral("make"));
        QVERIFY(raw.makeSchema());
        QVERIFY(raw.exec(QStringLiteral("INSERT INTO SystemConfigInfo VALUES ('ServerIP', '10.0.0.9')")));
        // The tables are those of the current version and only the number is higher, so the number
        // alone must bring about the refusal, while reads still find what they expect.
        QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::CurrentVersion + 1)));
    }
    // Taken after the raw connection is closed, and compared after the assistant is closed too, so
    // a write made on closing would also show.
    const QByteArray before = bytesOf(file());
    MessageCapture capture;
    {
        auto db = openAssistant(file(), &m_notices, QStringLiteral("station"), readOnly);
        QCOMPARE(db->connectSql(), 0L);
        QVERIFY(db->isNewerSchema());
        // Exactly one error notice is expected, in both rows: the user is told even when the file
        // was opened read-only anyway.
        QCOMPARE(m_notices.texts(Notice::Error), QStringList {SqliteAssistant::newerSchemaText()});
        QCOMPARE(SqliteAssistant::newerSchemaText(), QStringLiteral("数据库文件版本较新，只能查看，不能保存"));
        QCOMPARE(capture.lines().filter(QStringLiteral("is newer than this program's")).size(), 1);
        QVERIFY(capture.lines()
                    .filter(QStringLiteral("is newer than this program's"))
                    .first()
                    .contains(QStringLiteral("read-only")));
        // Reading works; no write reaches the file.
        QCOMPARE(db->Select_SystemConfigInfo(QStringLiteral("ServerIP")), QStringLiteral("10.0.0.9"));
        QCOMPARE(db->Insert_SystemConfigInfo(QStringLiteral("ServerIP"), QStringLiteral("1.2.3.4")), -1L);
        // SQLite's own wording is "attempt to write a readonly database"; the hyphenated spelling
        // is accepted as well.
        QVERIFY(db->lastError().text().contains(QStringLiteral("readonly"))
            || db->lastError().text().contains(QStringLiteral("read-only")));
        QCOMPARE(
            db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A5"), QStringLiteral("5")), -1L);
        // The outbox and the history are empty in this file, yet these calls must report -1, as a
        // refused write and not as a run with nothing to do.
        QCOMPARE(db->Update_BindingOutboxRequeueRefused(), -1L);
        QCOMPARE(db->Delete_BindingHistoryExpired(), -1L);
        QCOMPARE(db->connection().isOpen(), true);
    }
    QVERIFY(bytesOf(file()) == before);
}

void TestSchema::newerFileNotInitialised()
{
    RawConnection raw(file(), QStringLiteral("make"));
    // One table only, so apply() would have plenty to create if it went by what is missing and not
    // by the version.
    QVERIFY(raw.exec(QStringLiteral("CREATE TABLE SystemConfigInfo (Key TEXT NOT NULL UNIQUE, Value TEXT)")));
    QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::CurrentVersion + 1)));
    QString error;
    QVERIFY(!DatabaseSchema::apply(raw.db(), &error));
    QVERIFY2(error.contains(QStringLiteral("newer")), qPrintable(error));
    // Two entries for one table: the table itself and the automatic index SQLite makes for its
    // UNIQUE column.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt(), 2);
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DatabaseSchema::CurrentVersion + 1);
}

void TestSchema::currentFileNotWritten()
{
    {
        RawConnection raw(file(), QStringLiteral("make"));
        QVERIFY(raw.makeSchema());
        // A file made from nothing gets the current version at once, so opening it later calls for
        // no step.
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DatabaseSchema::CurrentVersion);
        // Applied again, nothing changes.
        QVERIFY(raw.makeSchema());
    }
    const QByteArray before = bytesOf(file());
    MessageCapture capture;
    {
        auto db = openAssistant(file(), &m_notices, QStringLiteral("station"));
        QCOMPARE(db->connectSql(), 0L);
        QVERIFY(!db->isNewerSchema());
    }
    // The filter is wider than in the upgrade tests, without "step", so any log line about the
    // schema would fail this.
    QCOMPARE(capture.lines().filter(QStringLiteral("database schema")).size(), 0);
    QVERIFY(m_notices.seen.isEmpty());
    QVERIFY(bytesOf(file()) == before);
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
