// The binding history: written in the same transactions as the bind and the outbox's changes, read
// newest first, pruned by age, and exported by `stationdb history`.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "BindingHistoryRow.h"
#include "DatabaseSchema.h"
#include "SqliteAssistant.h"
#include "CsvField.h"
#include "dbtestutil.h"
#include "stationrun.h"

namespace {

// Where one exists, the files live on a tmpfs: these tests are about transactions, not the disk.
QString scratchBase()
{
    for (const QString &candidate :
        {QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")), QStringLiteral("/dev/shm")}) {
        // An unset XDG_RUNTIME_DIR arrives here as an empty string, so that is ruled out first.
        // The candidate must also be a writable directory, because QTemporaryDir creates its own
        // folder inside it.
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir() && QFileInfo(candidate).isWritable())
            return candidate + QStringLiteral("/tst_history-XXXXXX");
    }
    // QTemporaryDir replaces the six X at the end with random characters, so test runs going on at
    // the same time do not share a folder.
    return QDir::tempPath() + QStringLiteral("/tst_history-XXXXXX");
}

// RFC 4180 as a spreadsheet reads it: quoted fields, "" for a quote, CRLF or LF between rows.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Tells a field that was opened but is empty from no field at all, which matters only when the
    // text ends without a line break.
    bool fieldStarted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one: "a""b" reads as a"b. The extra
                // step of i skips the second quote, which would otherwise close the field.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            // A quoted empty field adds no characters, so this flag is the only trace that it was
            // there.
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('\r')) {
            // Outside quotes a CR is dropped and the LF alone ends the row, which makes CRLF and
            // LF equal. Inside quotes the branch above keeps both as part of the field.
            continue;
        } else if (c == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Adds a last row that has no line break. For "a," the row already holds "a", so the empty
    // field after the comma is added too. After a final LF both conditions are false and no extra
    // row appears.
    if (fieldStarted || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

// Counts back from the local date and gives the "yyyy-MM-dd hh:mm:ss" text the tables hold. In
// that form the order of the texts is the order of the times.
QString daysAgo(int days, const QString &time = QStringLiteral("12:00:00"))
{
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
        + time;
}

} // namespace

using Notice = SqliteAssistant::Notice;

// Checks the history from two sides: through SqliteAssistant, which changes it together with the
// outbox, and through the stationdb command, which only reads it. Qt Test calls init() and
// cleanup() around each data row, so every row starts with an empty database in a new folder.
// Tests open a second, raw connection to look at the tables without the code under test, or to put
// it in trouble.
class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bindWritesHistory();
    // Qt Test pairs these by name: the slot ending in _data runs first and fills a table, then the
    // test runs once for each row of it.
    void changeInOneTransaction_data();
    void changeInOneTransaction();
    void latestNewestFirst();
    void pruneByAge_data();
    void pruneByAge();

    void commandFilters_data();
    void commandFilters();
    void commandCsv();
    void csvFieldGuard_data();
    void csvFieldGuard();
    void commandBesideRunningStation_data();
    void commandBesideRunningStation();
    void commandFailures_data();
    void commandFailures();

private:
    // Every connection and command run of a test uses this one path. It needs m_dir, so it is
    // valid only between init() and cleanup().
    QString file() const { return m_dir->filePath(QStringLiteral("KV_DATA")); }
    std::unique_ptr<SqliteAssistant> open()
    {
        // The counter is not reset between tests, so no two calls pass the same name: station1,
        // station2 and so on.
        auto db = openAssistant(file(), &m_notices, QStringLiteral("station%1").arg(++m_counter));
        return db;
    }
    // Every row of both tables, for "nothing changed".
    QString snapshot(RawConnection &raw)
    {
        // Joins the rows into one text, so a single comparison covers both tables. An empty table
        // makes group_concat return NULL, which becomes an empty string on its side of the slash.
        return raw
                   .scalar(QStringLiteral(
                       "SELECT group_concat(Seq || '|' || State || '|' || Attempts || '|' || LastTry || '|' "
                       "|| LastError, ';') FROM BindingOutbox"))
                   .toString()
            + QStringLiteral(" / ")
            + raw.scalar(QStringLiteral(
                             "SELECT group_concat(Seq || '|' || State || '|' || Attempts || '|' || StateAt "
                             "|| '|' || Reason, ';') FROM BindingHistory"))
                  .toString();
    }
    // The rows the command tests read, written with SQL: plates a spreadsheet would split or misread.
    void writeRows();
    struct Run
    {
        // Starts at a value no test expects, so a run that never sets it cannot pass for a
        // success.
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run stationdb(const QStringList &args)
    {
        // The output texts are filled in through pointers, so the struct must exist before the
        // call and is returned afterwards.
        Run run;
        // The file first: an option missing its value at the end must not take "--file" for it.
        run.exitCode = StationRun::runStationdbIn(m_dir->path(),
            QStringList {QStringLiteral("--file"), file()} + args, QByteArray(), &run.out, &run.err);
        return run;
    }

    // Held by pointer so that init() can put a new folder in place and cleanup() can remove it at
    // a fixed moment.
    std::unique_ptr<QTemporaryDir> m_dir;
    Notices m_notices;
    int m_counter = 0;
};

// Gives each data row its own folder and schema. If a check fails here, Qt Test does not run the
// test itself.
void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>(scratchBase());
    QVERIFY(m_dir->isValid());
    m_notices.seen.clear();
    // A local connection: it is gone when init() returns, before the test opens its own.
    RawConnection raw(file(), QStringLiteral("schema"));
    QVERIFY(raw.isOpen());
    QVERIFY(raw.makeSchema());
}

void TestHistory::cleanup()
{
    // Destroying the QTemporaryDir deletes the folder with the database and any exported file. The
    // connections are locals of the tests, so they are gone by now.
    m_dir.reset();
}

// Binds two cars and reads the history joined to the outbox by Seq. With Seq 1 the first row reads
// "1蒙A1=11pending01": Seq, plate, card, state, 0 attempts, and 1 because both CreatedAt values are
// equal.
void TestHistory::bindWritesHistory()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    qint64 first = 0;
    qint64 second = 0;
    QCOMPARE(
        db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A1"), QStringLiteral("11"), &first), 0L);
    QCOMPARE(
        db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A2"), QStringLiteral("22"), &second),
        0L);
    RawConnection raw(file(), QStringLiteral("check"));
    // The history row carries the outbox row's Seq and the same time.
    QCOMPARE(
        raw.scalar(QStringLiteral(
                       "SELECT group_concat(h.Seq || h.CarPlnum || '=' || h.Epc || h.State || h.Attempts "
                       "|| (h.CreatedAt = o.CreatedAt)) FROM BindingHistory h JOIN BindingOutbox o "
                       "ON o.Seq = h.Seq ORDER BY h.Id"))
            .toString(),
        QStringLiteral("%1蒙A1=11pending01,%2蒙A2=22pending01").arg(first).arg(second));
    // The join above would not show a history row that has no outbox partner, so the count rules
    // out extra ones.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingHistory")).toInt(), 2);
}

// Crosses six changes with three cases, no failure or a failure in either table, which makes 18
// rows. The expected values matter only where nothing fails, since the test returns early
// otherwise.
void TestHistory::changeInOneTransaction_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("failing"); // the table whose writes a trigger refuses, or empty
    QTest::addColumn<QString>("history"); // State|Attempts|StateAt set|Reason afterwards
    QTest::addColumn<QString>("outbox");  // State|Attempts afterwards, empty when the row is gone
    // The three lists below belong together by index: the second entry of each describes
    // "refused", and so on. A new change needs an entry in all of them.
    const QStringList changes {QStringLiteral("taken"), QStringLiteral("refused"), QStringLiteral("attempt"),
        QStringLiteral("requeue"), QStringLiteral("requeue refused"), QStringLiteral("clear")};
    // A refusal counts as an attempt here, while the outbox row stays at 0. That is why a requeued
    // binding still shows 1 in the history, with its time and reason emptied again.
    const QStringList histories {QStringLiteral("sent|1|1|"), QStringLiteral("refused|1|1|服务器拒绝"),
        QStringLiteral("pending|1|0|"), QStringLiteral("pending|1|0|"), QStringLiteral("pending|1|0|"),
        QStringLiteral("cleared|0|1|已从待发送中清除")};
    // Empty for "taken" and "clear", which delete the outbox row; the query for it then finds
    // nothing.
    const QStringList outboxes {QString(), QStringLiteral("refused|0"), QStringLiteral("pending|1"),
        QStringLiteral("pending|0"), QStringLiteral("pending|0"), QString()};
    for (int i = 0; i < changes.size(); ++i) {
        for (const QString &failing :
            {QString(), QStringLiteral("BindingHistory"), QStringLiteral("BindingOutbox")}) {
            const QString name = changes.at(i)
                + (failing.isEmpty() ? QString() : QStringLiteral(", ") + failing + QStringLiteral(" fails"));
            QTest::newRow(qPrintable(name)) << changes.at(i) << failing << histories.at(i) << outboxes.at(i);
        }
    }
}

// Makes one change to a single binding, with or without a trigger that blocks one of the two
// tables, and checks that both tables change or neither does.
void TestHistory::changeInOneTransaction()
{
    QFETCH(QString, change);
    QFETCH(QString, failing);
    QFETCH(QString, history);
    QFETCH(QString, outbox);
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    qint64 seq = 0;
    QCOMPARE(
        db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A1"), QStringLiteral("11"), &seq), 0L);
    const bool requeue = change.startsWith(QLatin1String("requeue"));
    // Only a refused binding can be requeued, so the refusal comes first, and before the triggers,
    // which would block it.
    if (requeue)
        QCOMPARE(db->Update_BindingOutboxRefused(seq, QStringLiteral("服务器拒绝")), 0L);
    RawConnection raw(file(), QStringLiteral("check"));
    if (!failing.isEmpty()) {
        // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the
        // code under test has to roll back the other table's write itself. Both events are blocked
        // because some changes update a row and others delete it.
        for (const QString &event : {QStringLiteral("UPDATE"), QStringLiteral("DELETE")}) {
            QVERIFY(raw.exec(
                QStringLiteral("CREATE TRIGGER No%1 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'no'); END")
                    .arg(event, failing)));
        }
    }
    const QString before = snapshot(raw);

    // Neither 0 nor -1, the two results checked below, so a branch that sets nothing is noticed.
    long result = -9;
    // Stays at -1 for the changes that report no count, which is how the check further down knows
    // to leave them out.
    int changed = -1;
    if (change == QLatin1String("taken"))
        result = db->Delete_BindingOutbox({seq});
    else if (change == QLatin1String("refused"))
        result = db->Update_BindingOutboxRefused(seq, QStringLiteral("服务器拒绝"));
    else if (change == QLatin1String("attempt"))
        result = db->Update_BindingOutboxAttempt(seq, QStringLiteral("no reply"));
    else if (change == QLatin1String("requeue"))
        result = db->Update_BindingOutboxRequeue(seq, &changed);
    else if (change == QLatin1String("requeue refused"))
        result = db->Update_BindingOutboxRequeueRefused(&changed);
    else
        result = db->Delete_BindingOutboxAll(&changed);

    // Take "taken" with the outbox blocked: if the history said "sent" while the row is still
    // waiting, the snapshots would differ. The error must also be readable afterwards through
    // lastError().
    if (!failing.isEmpty()) {
        QCOMPARE(result, -1L);
        QVERIFY(db->lastError().isValid());
        QCOMPARE(snapshot(raw), before);
        return;
    }
    QCOMPARE(result, 0L);
    if (changed != -1)
        QCOMPARE(changed, 1);
    // The comparison StateAt != '' gives 1 or 0, so the test needs no exact time. "sent|1|1|"
    // means one attempt, a time set and no reason.
    QCOMPARE(raw.scalar(QStringLiteral(
                            "SELECT State || '|' || Attempts || '|' || (StateAt != '') || '|' || Reason "
                            "FROM BindingHistory WHERE Seq = ?"),
                    {seq})
                 .toString(),
        history);
    // With the row deleted the query yields no value, which turns into an empty string and equals
    // the empty expectation.
    QCOMPARE(
        raw.scalar(QStringLiteral("SELECT State || '|' || Attempts FROM BindingOutbox WHERE Seq = ?"), {seq})
            .toString(),
        outbox);
    // The history keeps the binding whatever became of the outbox row.
    QCOMPARE(
        raw.scalar(QStringLiteral("SELECT CarPlnum || '=' || Epc FROM BindingHistory WHERE Seq = ?"), {seq})
            .toString(),
        QStringLiteral("蒙A1=11"));
}

void TestHistory::latestNewestFirst()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    // Twelve, so that a limit of 10 leaves two out. As text 蒙A10 sorts before 蒙A2, so sorting by
    // plate would not give the expected order.
    for (int i = 1; i <= 12; ++i)
        QCOMPARE(
            db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A%1").arg(i), QString::number(i)),
            0L);
    BindingOutboxRow head;
    QCOMPARE(db->Select_BindingOutboxFirst(head), 0L);
    // Takes the oldest binding out of the outbox. Its history row stays and changes to "sent",
    // which is checked at the end of the full list.
    QCOMPARE(db->Delete_BindingOutbox({head.seq}), 0L);

    QVector<BindingHistoryRow> rows;
    QCOMPARE(db->Select_BindingHistoryLatest(10, rows), 0L);
    QStringList plates;
    for (const BindingHistoryRow &row : qAsConst(rows))
        plates << row.plate + QLatin1Char(':') + row.state;
    QStringList expected;
    // Rows 12 down to 3 are the newest ten; 蒙A2 and 蒙A1 fall outside the limit.
    for (int i = 12; i >= 3; --i)
        expected << QStringLiteral("蒙A%1:pending").arg(i);
    QCOMPARE(plates, expected);
    // A limit above the number of rows returns what there is. The same vector is passed again, and
    // 12 instead of 22 shows that the old rows were replaced.
    QCOMPARE(db->Select_BindingHistoryLatest(100, rows), 0L);
    QCOMPARE(rows.size(), 12);
    QCOMPARE(rows.constLast().plate + QLatin1Char(':') + rows.constLast().state, QStringLiteral("蒙A1:sent"));
    QCOMPARE(rows.constLast().attempts, 1);
    // The limit must lie between 1 and LatestMax; one step outside at either end gives -2 and not
    // a shortened list.
    QCOMPARE(db->Select_BindingHistoryLatest(0, rows), -2L);
    QCOMPARE(db->Select_BindingHistoryLatest(HistoryStore::LatestMax + 1, rows), -2L);
    // The store's own result, whose code the operation above gives.
    QCOMPARE(db->history().latest(0, rows), HistoryStore::Result::BadArgument);
    QCOMPARE(db->history().latest(1, rows), HistoryStore::Result::Done);
}

// Each setting is paired with the rows that survive, listed from oldest to newest. The ages lie
// just beside the limits: 179 days against the default of 180, and 31 days against a setting of
// 30.
void TestHistory::pruneByAge_data()
{
    QTest::addColumn<QString>("setting"); // HistoryKeepDays, or null for none
    QTest::addColumn<QString>("kept");
    // Used by three cases, because a setting that is missing, not a number or zero leads to the
    // same 180 days.
    const QString byDefault = QStringLiteral("old but waiting,179 days,31 days,today");
    QTest::newRow("no setting: 180 days") << QString() << byDefault;
    QTest::newRow("30 days") << "30" << QStringLiteral("old but waiting,today");
    QTest::newRow("400 days") << "400" << QStringLiteral("old but waiting,200 days,179 days,31 days,today");
    QTest::newRow("not a number") << "abc" << byDefault;
    QTest::newRow("zero") << "0" << byDefault;
}

void TestHistory::pruneByAge()
{
    QFETCH(QString, setting);
    QFETCH(QString, kept);
    {
        // The block closes this connection before the station's own one is opened below.
        RawConnection raw(file(), QStringLiteral("fill"));
        // A null string means that no setting row exists at all, which is a different case from a
        // row with an unusable value.
        if (!setting.isNull())
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO SystemConfigInfo VALUES ('HistoryKeepDays', '%1')")
                                 .arg(setting)));
        // A binding still waiting in the outbox keeps its history whatever its age.
        QVERIFY(raw.exec(QStringLiteral(
            "INSERT INTO BindingOutbox (Seq, CarPlnum, Epc, CreatedAt) VALUES (5, 'P5', '5', '%1')")
                             .arg(daysAgo(300))));
        // Seq 5 is the one that also has an outbox row. At 300 days it is the oldest, so only the
        // waiting binding can explain why it stays even with a limit of 30.
        const QList<QPair<int, QString>> rows {{1, daysAgo(200)}, {2, daysAgo(179)}, {3, daysAgo(31)},
            {4, daysAgo(0, QStringLiteral("00:00:01"))}, {5, daysAgo(300)}};
        // Stored as the plate, so the surviving rows read as labels in the result. The order must
        // match the list above.
        const QStringList names {QStringLiteral("200 days"), QStringLiteral("179 days"),
            QStringLiteral("31 days"), QStringLiteral("today"), QStringLiteral("old but waiting")};
        for (int i = 0; i < rows.size(); ++i) {
            QSqlQuery q(raw.db());
            q.prepare(QStringLiteral("INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc, State) "
                                     "VALUES (?, ?, ?, '1', ?)"));
            q.addBindValue(rows.at(i).first);
            q.addBindValue(rows.at(i).second);
            q.addBindValue(names.at(i));
            q.addBindValue(rows.at(i).first == 5 ? QStringLiteral("pending") : QStringLiteral("sent"));
            QVERIFY(q.exec());
        }
    }
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    int removed = -1;
    QCOMPARE(db->Delete_BindingHistoryExpired(&removed), 0L);
    RawConnection raw(file(), QStringLiteral("check"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(CarPlnum) FROM (SELECT CarPlnum FROM "
                                       "BindingHistory ORDER BY CreatedAt)"))
                 .toString(),
        kept);
    // Five rows were written, so the number removed follows from the names kept: 30 days keeps two
    // and removes three, 400 days keeps all five and removes none.
    QCOMPARE(removed, 5 - kept.split(QLatin1Char(',')).size());
    // Once is enough: a second run at the same day finds nothing.
    QCOMPARE(db->Delete_BindingHistoryExpired(&removed), 0L);
    QCOMPARE(removed, 0);
    // Zero days would take in everything, so it is refused with -2 and not carried out.
    QCOMPARE(db->Delete_BindingHistoryOlderThan(0), -2L);
    QCOMPARE(db->history().removeOlderThan(0), HistoryStore::Result::BadArgument);
}

void TestHistory::writeRows()
{
    RawConnection raw(file(), QStringLiteral("rows"));
    QSqlQuery q(raw.db());
    QVERIFY(q.prepare(QStringLiteral(
        "INSERT INTO BindingHistory (Seq, CreatedAt, CarPlnum, Epc, State, StateAt, Reason, Attempts) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")));
    // Values stand in the column order of the INSERT. Rows 3 and 4 are one second apart across
    // midnight for the day filters, plates 1 and 3 are equal, and so are cards 1 and 4.
    const QList<QVariantList> rows {
        {1, "2026-03-01 08:00:00", QStringLiteral("京A12345"), "100", "sent", "2026-03-01 08:00:02", "", 1},
        {2, "2026-03-02 09:30:00", QStringLiteral("蒙K\"7,8"), "200", "refused", "2026-03-02 09:30:01",
            QStringLiteral("服务器拒绝"), 1},
        {3, "2026-03-02 23:59:59", QStringLiteral("京A12345"), "300", "pending", "", "", 4},
        {4, "2026-03-03 00:00:00", QStringLiteral("=1+2"), "100", "cleared", "2026-03-04 10:00:00",
            QStringLiteral("第一行\n第二行"), 0},
    };
    for (const QVariantList &row : rows) {
        for (const QVariant &value : row)
            q.addBindValue(value);
        QVERIFY(q.exec());
    }
}

void TestHistory::commandFilters_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("seqs");
    QTest::newRow("all") << QStringList() << "1,2,3,4";
    QTest::newRow("since a day") << QStringList {"--since", "2026-03-02"} << "2,3,4";
    QTest::newRow("until a day, its last second included")
        << QStringList {"--until", "2026-03-02"} << "1,2,3";
    QTest::newRow("one day") << QStringList {"--since", "2026-03-02", "--until", "2026-03-02"} << "2,3";
    QTest::newRow("plate") << QStringList {"--plate", QStringLiteral("京A12345")} << "1,3";
    QTest::newRow("plate with quote and comma") << QStringList {"--plate", QStringLiteral("蒙K\"7,8")} << "2";
    QTest::newRow("card") << QStringList {"--card", "100"} << "1,4";
    // Options narrow the result together: the plate alone matches 1 and 3, and the card leaves
    // only 3.
    QTest::newRow("plate and card") << QStringList {"--plate", QStringLiteral("京A12345"), "--card", "300"}
                                    << "3";
    QTest::newRow("nothing matches") << QStringList {"--plate", QStringLiteral("京B1")} << "";
}

void TestHistory::commandFilters()
{
    QFETCH(QStringList, options);
    QFETCH(QString, seqs);
    writeRows();
    const Run run = stationdb(QStringList {QStringLiteral("history")} + options);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    // The output ends with a line break, and without skipping empty parts the split would add an
    // empty last line that has no tabs.
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(
        lines.takeFirst(), QStringLiteral("SEQ\tMADE\tPLATE\tCARD\tSTATE\tSTATE TIME\tATTEMPTS\tREASON"));
    QStringList found;
    for (const QString &line : qAsConst(lines)) {
        // A line break inside a stored text never breaks a row of the table.
        QCOMPARE(line.count(QLatin1Char('\t')), 7);
        found << line.section(QLatin1Char('\t'), 0, 0);
    }
    // With no match only the header was printed, so the list is empty and joins to the empty
    // string the data row expects.
    QCOMPARE(found.join(QLatin1Char(',')), seqs);
    // One complete row is compared, in the unfiltered case alone. The header is already taken off,
    // so index 1 is the row with Seq 2.
    if (seqs == QLatin1String("1,2,3,4"))
        QCOMPARE(lines.at(1),
            QStringLiteral(
                "2\t2026-03-02 09:30:00\t蒙K\"7,8\t200\trefused\t2026-03-02 09:30:01\t1\t服务器拒绝"));
}

// Exports rows 2 to 4 and reads them back with parseCsv(), so the check is on what a spreadsheet
// would see. The bytes are then looked at directly for what the parser lets pass: quotes and line
// ends.
void TestHistory::commandCsv()
{
    writeRows();
    const QString csv = m_dir->filePath(QStringLiteral("绑定记录.csv"));
    const Run run = stationdb({QStringLiteral("history"), QStringLiteral("--since"),
        QStringLiteral("2026-03-02"), QStringLiteral("--csv"), csv});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("wrote 3 binding(s) to %1\n").arg(csv));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The UTF-8 byte order mark, by which spreadsheets recognise the encoding. It is three bytes
    // long, hence the mid(3) before parsing.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
    // One header and three bindings. The line break in the last reason would give a fifth row if
    // it were not quoted.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0),
        (QStringList {QStringLiteral("序号"), QStringLiteral("绑定时间"), QStringLiteral("车牌号"),
            QStringLiteral("卡号"), QStringLiteral("状态"), QStringLiteral("状态时间"),
            QStringLiteral("发送次数"), QStringLiteral("原因")}));
    // The state appears as a Chinese word here, while the table on the console prints the stored
    // one, "refused".
    QCOMPARE(rows.at(1),
        (QStringList {"2", "2026-03-02 09:30:00", QStringLiteral("蒙K\"7,8"), "200", QStringLiteral("被拒绝"),
            "2026-03-02 09:30:01", "1", QStringLiteral("服务器拒绝")}));
    QCOMPARE(rows.at(2),
        (QStringList {"3", "2026-03-02 23:59:59", QStringLiteral("京A12345"), "300", QStringLiteral("待发送"),
            "", "4", ""}));
    // A text a spreadsheet would take for a formula is shown as text; a line break stays inside its field.
    QCOMPARE(rows.at(3),
        (QStringList {"4", "2026-03-03 00:00:00", QStringLiteral("'=1+2"), "100", QStringLiteral("已清除"),
            "2026-03-04 10:00:00", "0", QStringLiteral("第一行\n第二行")}));
    // Every field quoted, rows ended by CRLF.
    QVERIFY(bytes.mid(3).startsWith("\"" + QStringLiteral("序号").toUtf8() + "\",\""));
    QVERIFY(bytes.endsWith("\"\r\n"));
    // The database and the CSV file: no temporary or journal file is left beside them.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 2);
}

void TestHistory::csvFieldGuard_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "京A12345"
                           << "\"京A12345\"";
    QTest::newRow("empty") << ""
                           << "\"\"";
    QTest::newRow("quote") << "a\"b"
                           << "\"a\"\"b\"";
    // For these six first characters an apostrophe goes in front, inside the quotes: =1+2 becomes
    // "'=1+2". The row is named by the character code, because a tab or CR would not be readable
    // in a name.
    for (const char *start : {"=", "+", "-", "@", "\t", "\r"}) {
        const QString value = QString::fromLatin1(start) + QStringLiteral("1+2");
        QTest::newRow(
            qPrintable(QStringLiteral("starts with 0x%1").arg(int(start[0]), 2, 16, QLatin1Char('0'))))
            << value << QStringLiteral("\"'%1\"").arg(value);
    }
    QTest::newRow("NUL inside") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << "\"ab\"";
    // The NUL is dropped and the equals sign behind it still gets its apostrophe, so the character
    // that decides is the first one left in the output.
    QTest::newRow("NUL before a formula") << QString(QChar(0) + QStringLiteral("=1")) << "\"'=1\"";
}

// A cell a spreadsheet would run, or cut at a NUL, is written so that it shows the text.
void TestHistory::csvFieldGuard()
{
    QFETCH(QString, value);
    QFETCH(QString, field);
    QCOMPARE(CsvField::quoted(value), field);
}

void TestHistory::commandBesideRunningStation_data()
{
    QTest::addColumn<QString>("other");
    // In SQLite a plain BEGIN takes no lock until the first statement, so the test adds a SELECT
    // for this case. BEGIN IMMEDIATE holds the write lock from the start.
    QTest::newRow("a reader in a transaction") << "BEGIN";
    QTest::newRow("a writer holding the write lock") << "BEGIN IMMEDIATE";
}

void TestHistory::commandBesideRunningStation()
{
    QFETCH(QString, other);
    writeRows();
    RawConnection station(file(), QStringLiteral("station"));
    QVERIFY(station.exec(other));
    if (other == QLatin1String("BEGIN"))
        QVERIFY(station.exec(QStringLiteral("SELECT count(*) FROM BindingHistory")));
    else
        QVERIFY(station.exec(QStringLiteral("INSERT INTO GoodTypeInfo (Name) VALUES ('coal')")));
    // Must get through while the other connection's transaction is open. Card 200 belongs to one
    // row, so two line breaks are expected: the header's and that row's.
    const Run run = stationdb({QStringLiteral("history"), QStringLiteral("--card"), QStringLiteral("200")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count(QLatin1Char('\n')), 2);
    QVERIFY(station.exec(QStringLiteral("ROLLBACK")));
}

// Exit code 2 stands for a command line that cannot be understood, and 1 for a request that is
// understood but cannot be done.
void TestHistory::commandFailures_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Has the right form but is no day of the calendar, so matching the pattern alone is not
    // enough.
    QTest::newRow("not a day") << QStringList {"--since", "2026-02-30"} << "" << 1 << "yyyy-MM-dd";
    QTest::newRow("since after until")
        << QStringList {"--since", "2026-03-02", "--until", "2026-03-01"} << "" << 1 << "is after";
    QTest::newRow("unknown option") << QStringList {"--state", "sent"} << "" << 2 << "Unknown option 'state'";
    QTest::newRow("option without value")
        << QStringList {"--plate"} << "" << 2 << "Missing value after '--plate'";
    QTest::newRow("csv folder missing")
        << QStringList {"--csv", "/no/such/folder/x.csv"} << "" << 1 << "cannot write";
    QTest::newRow("file of an older layout") << QStringList() << "old" << 1 << "no history table";
    QTest::newRow("no file") << QStringList() << "missing" << 1 << "no such file";
}

// Prepares the file if the row asks for it, runs the command and compares exit code and message.
// The options are refused without writeRows(), since no row is needed to reject them.
void TestHistory::commandFailures()
{
    QFETCH(QStringList, options);
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (setup == QLatin1String("old")) {
        RawConnection raw(file(), QStringLiteral("old"));
        QVERIFY(raw.exec(QStringLiteral("DROP TABLE BindingHistory")));
        QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version = 1")));
    } else if (setup == QLatin1String("missing")) {
        QVERIFY(QFile::remove(file()));
    }
    const Run run = stationdb(QStringList {QStringLiteral("history")} + options);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Errors go to stderr alone, so a script that reads the output never takes a message for data.
    QCOMPARE(run.out, QString());
    // SQLite creates a missing database when it is opened in the usual way; a command that only
    // reads must not leave an empty one behind.
    if (setup == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(file()));
}

// Runs with a QCoreApplication and needs no display. The moc include after it is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
