/*
 * Runs SqliteAssistant and WeighingRunTable against a database file in a temporary directory and
 * checks return codes, stored rows, filled table widgets and notices. Two connections share the
 * file: the assistant under test, and a raw one that creates the schema, plants or drops data,
 * holds locks and reads back what was really written. Qt Test calls init() and cleanup() around
 * each test and each data row, so no rows carry over between them. Notices pile up in m_notices
 * during a test, so its list is cleared wherever only the later steps are to be compared.
 */
#include <QtTest>

#include <QTableWidget>
#include <QTemporaryDir>

#include "PasswordHash.h"
#include "WeighingRunTable.h"
#include "dbtestutil.h"

using Notice = SqliteAssistant::Notice;

namespace {

// Names an assistant call so that a data row can carry it as a value; call() turns it into the
// real call.
enum Op {
    InsertGoods,
    DeleteGoods,
    InsertCustomer,
    DeleteCustomer,
    InsertEquipment,
    DeleteEquipment,
    InsertUser,
    DeleteUser,
    InsertRun
};

// Puts arg into the one parameter a test varies and fills the others with fixed non-empty text, so
// a refusal can only be due to arg.
long call(SqliteAssistant &db, Op op, const QString &arg)
{
    switch (op) {
    case InsertGoods: return db.Insert_GoodTypeInfo(arg);
    case DeleteGoods: return db.Delete_GoodTypeInfo(arg);
    case InsertCustomer: return db.Insert_CustomerInfo(arg);
    case DeleteCustomer: return db.Delete_CustomerInfo(arg);
    case InsertEquipment: return db.Insert_EquipmentInfo(arg, QStringLiteral("REG-1"));
    case DeleteEquipment: return db.Delete_EquipmentInfo(arg);
    case InsertUser: return db.Insert_UserInfo(arg, QStringLiteral("张三"), QStringLiteral("pw"));
    case DeleteUser: return db.Delete_UserInfo(arg);
    case InsertRun:
        // Here arg is the fourth parameter, the run's Type, so an empty arg gives a run that is
        // complete except for its type.
        return db.Insert_WeighingRun(QStringLiteral("2026-12-20 08:00:00"), QStringLiteral("S1"),
            QStringLiteral("1.5"), arg, QStringLiteral("P1"), QStringLiteral("R"), QStringLiteral("op"),
            QStringLiteral("煤"), QStringLiteral("客户"), QStringLiteral("n"));
    }
    // Reached only for a value outside the enum. It differs from the 0, -1 and -2 that the tests
    // expect, so a forgotten case fails the comparison.
    return 1;
}

// Row colours expected from WeighingRunTable: red where the Time reads as a positive number, green
// for the other rows of a search.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

} // namespace

// Lets addColumn<Op>() and QFETCH carry the enum in a QVariant. The macro has to stand at global
// scope, after the enum and before the first such use.
Q_DECLARE_METATYPE(Op)

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void insertTwice_data();
    void insertTwice();
    void deleteRows_data();
    void deleteRows();
    void emptyArgumentRefused_data();
    void emptyArgumentRefused();
    void deleteOnMissingTable();
    void listsAndTexts();
    void weightStored_data();
    void weightStored();
    void newestRunsInTable();
    void newestRunsOnEmptyTable();
    void searchByTimeAndOperator();
    void searchFailureIsQuiet();
    void rowCounts();
    void rowCountsRefuseOtherNames_data();
    void rowCountsRefuseOtherNames();
    void adminPasswordUpdate();
    void adminPasswordUpdateLocked();
    void userPasswordsSalted();

private:
    // Needs m_dir to be set. Both connections take their path from here, which is what makes them
    // see the same data.
    QString file() const { return m_dir->filePath(QStringLiteral("KV_DATA")); }
    // The table name is joined into the SQL, because a table name cannot be a bound parameter;
    // pass only fixed names. It counts through the raw connection, so rows the assistant has not
    // committed would not show.
    int count(const QString &table)
    {
        return m_raw->scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
    }
    // Inserts a run where only time, operator and serial vary; newestRunsInTable() compares the
    // fixed texts with table cells. A failed QCOMPARE in here returns from this helper alone: the
    // test is marked as failed, but its next lines still run.
    void addRun(const QString &time, const QString &op, const QString &serial = QStringLiteral("S"))
    {
        QCOMPARE(m_db->Insert_WeighingRun(time, serial, QStringLiteral("10.5"), QStringLiteral("毛重"),
                     QStringLiteral("1号磅"), QStringLiteral("RC"), op, QStringLiteral("煤"),
                     QStringLiteral("客户甲"), QStringLiteral("备注")),
            0L);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SqliteAssistant> m_db;
    std::unique_ptr<RawConnection> m_raw;
    // init() hands its address to the assistant, so it must outlive the connection; cleanup()
    // closes that first.
    Notices m_notices;
};

// The order matters: the directory gives the path, the raw connection creates the tables, and only
// then does the assistant connect to a file that already has its schema.
void TestRecords::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_raw = std::make_unique<RawConnection>(file(), QStringLiteral("raw"));
    QVERIFY(m_raw->isOpen());
    QVERIFY(m_raw->makeSchema());
    // Cleared before connecting, not after, so a notice raised by connecting would stay in the
    // list and break the tests that compare the whole list.
    m_notices.seen.clear();
    m_db = openAssistant(file(), &m_notices, QStringLiteral("records"));
    QCOMPARE(m_db->connectSql(), 0L);
}

// Closes both connections before the directory goes, since QTemporaryDir deletes its contents when
// destroyed and some platforms refuse to delete an open file.
void TestRecords::cleanup()
{
    m_db.reset();
    m_raw.reset();
    m_dir.reset();
}

// The texts are streamed as char literals and Qt Test converts them from UTF-8 for a QString
// column, so the columns must be QString and the source must stay UTF-8.
void TestRecords::insertTwice_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("duplicate");
    QTest::newRow("goods") << InsertGoods << "GoodTypeInfo"
                           << "货物信息保存成功"
                           << "货物信息已存在";
    QTest::newRow("customer") << InsertCustomer << "CustomerInfo"
                              << "客户信息保存成功"
                              << "客户信息已存在";
    QTest::newRow("equipment") << InsertEquipment << "EquipmentInfo"
                               << "设备信息保存成功"
                               << "设备信息已存在";
    // The user message is the odd one out: it speaks of the user number, which is the argument
    // that call() repeats.
    QTest::newRow("user") << InsertUser << "UserInfo"
                          << "用户信息保存成功"
                          << "用户编号已存在，请更改用户编号";
}

void TestRecords::insertTwice()
{
    QFETCH(Op, op);
    QFETCH(QString, table);
    QFETCH(QString, saved);
    QFETCH(QString, duplicate);
    // The quote would end a text literal if the value were spliced into SQL, and the percent sign
    // and the Chinese character must also come back unchanged.
    const QString value = QStringLiteral("煤's 50%");
    QCOMPARE(call(*m_db, op, value), 0L);
    QCOMPARE(m_notices.texts(Notice::Info), QStringList {saved});
    // The second insert must return -1, add one error and leave the single row from the first
    // insert.
    QCOMPARE(call(*m_db, op, value), -1L);
    QCOMPARE(m_notices.texts(Notice::Error), QStringList {duplicate});
    QCOMPARE(count(table), 1);
    // SELECT * read as a single value gives the first column, so this relies on the inserted name
    // or number being the first column of its table.
    QCOMPARE(m_raw->scalar(QStringLiteral("SELECT * FROM ") + table).toString(), value);
}

// Pairs each insert with the delete for the same table, so one test body covers the four tables.
void TestRecords::deleteRows_data()
{
    QTest::addColumn<Op>("insert");
    QTest::addColumn<Op>("remove");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("deleted");
    QTest::newRow("goods") << InsertGoods << DeleteGoods << "GoodTypeInfo"
                           << "货物信息删除成功";
    QTest::newRow("customer") << InsertCustomer << DeleteCustomer << "CustomerInfo"
                              << "客户信息删除成功";
    QTest::newRow("equipment") << InsertEquipment << DeleteEquipment << "EquipmentInfo"
                               << "设备信息删除成功";
    QTest::newRow("user") << InsertUser << DeleteUser << "UserInfo"
                          << "用户信息删除成功";
}

void TestRecords::deleteRows()
{
    QFETCH(Op, insert);
    QFETCH(Op, remove);
    QFETCH(QString, table);
    QFETCH(QString, deleted);
    QCOMPARE(call(*m_db, insert, QStringLiteral("a")), 0L);
    QCOMPARE(call(*m_db, insert, QStringLiteral("b")), 0L);
    // Drops the two "saved" notices, leaving only those of the deletes to compare.
    m_notices.seen.clear();

    // A name that matches nothing still counts as a successful delete.
    QCOMPARE(call(*m_db, remove, QStringLiteral("nothing")), 0L);
    QCOMPARE(call(*m_db, remove, QStringLiteral("a")), 0L);
    // Two equal notices: one for the delete that matched nothing and one for the delete of "a".
    QCOMPARE(m_notices.texts(Notice::Info), QStringList({deleted, deleted}));
    QVERIFY(m_notices.texts(Notice::Error).isEmpty());
    QCOMPARE(count(table), 1);
    QCOMPARE(m_raw->scalar(QStringLiteral("SELECT * FROM ") + table).toString(), QStringLiteral("b"));

    // Runs are deleted by their numeric code rather than by text, so they do not go through
    // call(). This part does not depend on the data row and repeats for each.
    addRun(QStringLiteral("t"), QStringLiteral("op"));
    // The table holds just the run added above, so the highest ECode is that run's.
    const int code = m_raw->scalar(QStringLiteral("SELECT max(ECode) FROM WeighingRun")).toInt();
    m_notices.seen.clear();
    QCOMPARE(m_db->Delete_WeighingRun(code), 0L);
    QCOMPARE(m_notices.texts(Notice::Info), QStringList {QStringLiteral("数据删除成功")});
    QCOMPARE(count(QStringLiteral("WeighingRun")), 0);
}

// The expected texts belong to the operation, not the table: goods use one text for insert and
// delete, while customers, equipment and users use two.
void TestRecords::emptyArgumentRefused_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("text");
    QTest::newRow("insert goods") << InsertGoods << "货物类型不能为空";
    QTest::newRow("delete goods") << DeleteGoods << "货物类型不能为空";
    QTest::newRow("insert customer") << InsertCustomer << "用户信息不能为空";
    QTest::newRow("delete customer") << DeleteCustomer << "删除信息不能为空";
    QTest::newRow("insert equipment") << InsertEquipment << "设备信息不能为空";
    QTest::newRow("delete equipment") << DeleteEquipment << "设备号不能为空";
    QTest::newRow("insert user") << InsertUser << "用户名不能为空";
    QTest::newRow("delete user") << DeleteUser << "用户选择失败";
    QTest::newRow("insert run without type") << InsertRun << "称重信息不能为空";
}

void TestRecords::emptyArgumentRefused()
{
    QFETCH(Op, op);
    QFETCH(QString, text);
    // A row that must survive: the count of 1 below shows that an empty argument to the goods
    // delete removes nothing.
    QCOMPARE(call(*m_db, InsertGoods, QStringLiteral("keep")), 0L);
    m_notices.seen.clear();
    // Under another connection's exclusive lock any statement would fail with -1, so -2 shows that
    // nothing was run.
    QVERIFY(m_raw->exec(QStringLiteral("BEGIN EXCLUSIVE")));
    // A null and an empty QString are different states, so both are tried. Each call adds its own
    // error, hence the expected list {text, text}.
    QCOMPARE(call(*m_db, op, QString()), -2L);
    QCOMPARE(call(*m_db, op, QLatin1String("")), -2L);
    // Ends the lock before the counts and before the assistant is used again below.
    QVERIFY(m_raw->exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(m_notices.texts(Notice::Error), QStringList({text, text}));
    QVERIFY(m_notices.texts(Notice::Info).isEmpty());
    QCOMPARE(count(QStringLiteral("GoodTypeInfo")), 1);
    for (const QString &table : {QStringLiteral("CustomerInfo"), QStringLiteral("EquipmentInfo"),
             QStringLiteral("UserInfo"), QStringLiteral("WeighingRun")})
        QCOMPARE(count(table), 0);

    m_notices.seen.clear();
    // A refused name gives a null string. isNull() is needed to see that, as comparing QStrings
    // treats null and empty as equal.
    QVERIFY(m_db->Select_AdminInfo(QString()).isNull());
    QCOMPARE(m_notices.texts(Notice::Error), QStringList {QStringLiteral("不能为空")});
}

// The same missing table is handled in three ways: delete returns -1 and reports SQLite's message,
// insert returns -1 without a notice, and the list query returns an empty list without a notice.
void TestRecords::deleteOnMissingTable()
{
    QVERIFY(m_raw->exec(QStringLiteral("DROP TABLE CustomerInfo")));
    QCOMPARE(m_db->Delete_CustomerInfo(QStringLiteral("x")), -1L);
    const QStringList errors = m_notices.texts(Notice::Error);
    QCOMPARE(errors.size(), 1);
    // Only the start of the message is compared, which leaves room for text after it, such as the
    // table name.
    QVERIFY2(errors.first().startsWith(QStringLiteral("no such table")), qPrintable(errors.first()));
    m_notices.seen.clear();
    QCOMPARE(m_db->Insert_CustomerInfo(QStringLiteral("x")), -1L);
    QVERIFY(m_notices.seen.isEmpty());
    QVERIFY(m_db->Select_CustomerInfo().isEmpty());
    QVERIFY(m_notices.seen.isEmpty());
}

void TestRecords::listsAndTexts()
{
    for (const QString &name : {QStringLiteral("煤"), QStringLiteral("矿石"), QStringLiteral("砂")})
        QCOMPARE(m_db->Insert_GoodTypeInfo(name), 0L);
    QCOMPARE(m_db->Insert_CustomerInfo(QStringLiteral("甲")), 0L);
    QCOMPARE(m_db->Insert_EquipmentInfo(QStringLiteral("E1"), QStringLiteral("K1")), 0L);
    // A null registration key is accepted; only the equipment code has to be non-empty.
    QCOMPARE(m_db->Insert_EquipmentInfo(QStringLiteral("E2"), QString()), 0L);
    QCOMPARE(m_db->Insert_UserInfo(QStringLiteral("U1"), QStringLiteral("李四"), QStringLiteral("x")), 0L);
    // Admin rows are planted directly with short fixed passwords, so that Select_AdminInfo() can
    // be compared with the exact stored text.
    QVERIFY(m_raw->exec(
        QStringLiteral("INSERT INTO AdminInfo (Name, Password) VALUES ('admin', 'h1'), ('root', 'h2')")));

    QCOMPARE(m_db->Select_GoodTypeInfo(),
        QStringList({QStringLiteral("煤"), QStringLiteral("矿石"), QStringLiteral("砂")}));
    QCOMPARE(m_db->Select_CustomerInfo(), QStringList {QStringLiteral("甲")});
    QCOMPARE(m_db->Select_EqptInfo(), QStringList({QStringLiteral("E1"), QStringLiteral("E2")}));
    // Select_UserInfo() lists the names, while Select_UserInfo2() lists the user numbers of the
    // same rows.
    QCOMPARE(m_db->Select_UserInfo(), QStringList {QStringLiteral("李四")});
    QCOMPARE(m_db->Select_UserInfo2(), QStringList {QStringLiteral("U1")});
    // The names are joined with no separator: "admin" and "root" give "adminroot".
    QCOMPARE(m_db->Select_AdminInfoName(), QStringLiteral("adminroot"));
    QCOMPARE(m_db->Select_AdminInfo(QStringLiteral("root")), QStringLiteral("h2"));
    // An unknown name yields an empty text, unlike the empty argument, which is refused with an
    // error.
    QCOMPARE(m_db->Select_AdminInfo(QStringLiteral("nobody")), QString(QLatin1String("")));
    QCOMPARE(m_raw->scalar(QStringLiteral("SELECT RegistrationKey FROM EquipmentInfo WHERE Code = 'E1'"))
                 .toString(),
        QStringLiteral("K1"));

    // Odd contents of a prepared file: numbers, blobs and NULLs read as text without trouble.
    QVERIFY(m_raw->exec(QStringLiteral("INSERT INTO GoodTypeInfo (Name) VALUES (42), (x'00ff'), (3.5)")));
    QVERIFY(m_raw->exec(QStringLiteral("INSERT INTO AdminInfo (Name, Password) VALUES (NULL, NULL)")));
    // Three names from above plus the number, the blob and the real make 6, so no odd value is
    // skipped. Only the size is checked, not how each one reads as text.
    QCOMPARE(m_db->Select_GoodTypeInfo().size(), 6);
    // The NULL name adds nothing to the joined text.
    QCOMPARE(m_db->Select_AdminInfoName(), QStringLiteral("adminroot"));
}

// Weights are kept to two decimals, so 12.346 becomes 12.35 and 12.344 becomes 12.34. Text that is
// not a number is stored as 0 instead of being refused.
void TestRecords::weightStored_data()
{
    QTest::addColumn<QString>("weight");
    QTest::addColumn<double>("stored");
    QTest::newRow("rounded up") << "12.346" << 12.35;
    QTest::newRow("rounded down") << "12.344" << 12.34;
    QTest::newRow("integer") << "40" << 40.0;
    QTest::newRow("spaces") << " 3.14159 " << 3.14;
    QTest::newRow("exponent") << "1.5e3" << 1500.0;
    QTest::newRow("negative") << "-2.5" << -2.5;
    QTest::newRow("not a number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    // Number parsing can accept "nan", and SQLite stores a NaN as NULL, so this has to be turned
    // into 0 for the column to stay real.
    QTest::newRow("nan") << "nan" << 0.0;
    // A comma is not taken as a decimal sign: the result is 0, neither 12.5 nor 12.
    QTest::newRow("comma") << "12,5" << 0.0;
}

void TestRecords::weightStored()
{
    QFETCH(QString, weight);
    QFETCH(double, stored);
    QCOMPARE(m_db->Insert_WeighingRun(QStringLiteral("t"), QStringLiteral("s"), weight,
                 QStringLiteral("毛重"), QString(), QString(), QString(), QString(), QString(), QString()),
        0L);
    // A saved run raises no notice, unlike the other inserts, and a weight replaced by 0 is not
    // reported either.
    QVERIFY(m_notices.seen.isEmpty());
    QCOMPARE(m_raw->scalar(QStringLiteral("SELECT typeof(Weight) FROM WeighingRun")).toString(),
        QStringLiteral("real"));
    // QCOMPARE allows a tiny relative difference between doubles, but an expected 0.0 has to match
    // exactly.
    QCOMPARE(m_raw->scalar(QStringLiteral("SELECT Weight FROM WeighingRun")).toDouble(), stored);
    // In SQLite, joining with NULL gives NULL, which would read as empty here. Getting the type
    // back shows that the null notes argument was stored as empty text.
    QCOMPARE(m_raw->scalar(QStringLiteral("SELECT Type || Notes FROM WeighingRun")).toString(),
        QStringLiteral("毛重"));
}

void TestRecords::newestRunsInTable()
{
    // Runs 1 to 12; the odd ones have a Time that reads as a positive number.
    for (int i = 1; i <= 12; ++i)
        addRun(i % 2 ? QString::number(20261200 + i)
                     : QStringLiteral("2026-12-%1 08:00").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("op%1").arg(i));
    // One column more than the ten that carry run data, to see what happens to a surplus column.
    QTableWidget table(0, 11);
    QCOMPARE(WeighingRunTable::select_ui_WeighingRun(*m_db, &table, 5), 0L);
    QCOMPARE(table.rowCount(), 5);
    for (int r = 0; r < 5; ++r) {
        // Newest first, with codes counted from 1 in a fresh table: row 0 is run 12 and row 4 is
        // run 8.
        const int code = 12 - r;
        QCOMPARE(table.item(r, 0)->text(), QString::number(code));
        QCOMPARE(table.item(r, 1)->text(), QStringLiteral("op%1").arg(code));
        QCOMPARE(table.item(r, 2)->text(), QStringLiteral("1号磅"));
        QCOMPARE(table.item(r, 3)->text(), QStringLiteral("10.5"));
        QCOMPARE(table.item(r, 4)->text(), QStringLiteral("毛重"));
        QCOMPARE(table.item(r, 9)->text(), QStringLiteral("备注"));
        // The surplus column still gets an item; without one, item() would return null and this
        // line would crash.
        QVERIFY(table.item(r, 10)->text().isEmpty());
        for (int c = 0; c < 11; ++c) {
            const QBrush brush = table.item(r, c)->foreground();
            // Odd codes are the runs with a numeric Time such as "20261211". For the others the
            // brush style is checked, because an unset brush still reports a colour.
            if (code % 2)
                QCOMPARE(brush.color(), kRed);
            else
                QCOMPARE(brush.style(), Qt::NoBrush);
        }
    }
    QCOMPARE(WeighingRunTable::select_ui_WeighingRun(*m_db, &table, 100), 0L);
    // The same widget held 5 rows; 12 rather than 17 shows that a refill replaces the old rows.
    QCOMPARE(table.rowCount(), 12);
    QCOMPARE(table.item(11, 0)->text(), QStringLiteral("1"));
    // SQLite reads a negative LIMIT as no limit, so the expected empty table shows that -1 does
    // not act that way here.
    QCOMPARE(WeighingRunTable::select_ui_WeighingRun(*m_db, &table, -1), 0L);
    QCOMPARE(table.rowCount(), 0);
    QVERIFY(m_notices.seen.isEmpty());
}

void TestRecords::newestRunsOnEmptyTable()
{
    // Starts with three rows, so a row count of 0 proves that the old rows were removed.
    QTableWidget table(3, 10);
    QCOMPARE(WeighingRunTable::select_ui_WeighingRun(*m_db, &table, 5), 0L);
    QCOMPARE(table.rowCount(), 0);

    QVERIFY(m_raw->exec(QStringLiteral("DROP TABLE WeighingRun")));
    // A failure of this query is reported as one error, whereas the search in
    // searchFailureIsQuiet() fails silently.
    QCOMPARE(WeighingRunTable::select_ui_WeighingRun(*m_db, &table, 5), -1L);
    const QStringList errors = m_notices.texts(Notice::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().contains(QStringLiteral("no such table")));
}

void TestRecords::searchByTimeAndOperator()
{
    // The times are added out of order (01, 03, 02, 05, 04), so newest first by Time cannot be
    // mistaken for the reverse of insertion order.
    addRun(QStringLiteral("2026-12-01 08:00:00"), QStringLiteral("张三"), QStringLiteral("s1"));
    addRun(QStringLiteral("2026-12-03 08:00:00"), QStringLiteral("李四"), QStringLiteral("s3"));
    addRun(QStringLiteral("2026-12-02 08:00:00"), QStringLiteral("张五"), QStringLiteral("s2"));
    addRun(QStringLiteral("2026-12-05 08:00:00"), QStringLiteral("张三"), QStringLiteral("s5"));
    addRun(QStringLiteral("2026-12-04 08:00:00"), QStringLiteral("100%"), QStringLiteral("s4"));

    QTableWidget table(0, 10);
    SelectInfor all;
    all.startTime = "2026-12-01 00:00:00";
    all.stopTime = "2026-12-31 23:59:59";
    // Operator is a LIKE pattern, so a lone percent sign matches any operator.
    all.Operator = "%";
    QCOMPARE(WeighingRunTable::SelectInfo_sqliteView(*m_db, &table, all, 100), 0L);
    QCOMPARE(table.rowCount(), 5);
    const QStringList days {"05", "04", "03", "02", "01"};
    for (int r = 0; r < 5; ++r) {
        QCOMPARE(table.item(r, 5)->text(), QStringLiteral("2026-12-%1 08:00:00").arg(days.at(r)));
        for (int c = 0; c < 10; ++c)
            QCOMPARE(table.item(r, c)->foreground().color(), kGreen);
    }

    SelectInfor bounds;
    // Both bounds equal stored times, and both rows must be found: the range is inclusive and
    // gives 04, 03 and 02. Times compare as text, which works because they share one fixed-width
    // format.
    bounds.startTime = "2026-12-02 08:00:00";
    bounds.stopTime = "2026-12-04 08:00:00";
    bounds.Operator = QStringLiteral("%").toUtf8();
    QCOMPARE(WeighingRunTable::SelectInfo_sqliteView(*m_db, &table, bounds, 100), 0L);
    QCOMPARE(table.rowCount(), 3);
    QCOMPARE(table.item(0, 5)->text(), QStringLiteral("2026-12-04 08:00:00"));
    QCOMPARE(table.item(2, 5)->text(), QStringLiteral("2026-12-02 08:00:00"));

    SelectInfor byName = all;
    byName.Operator = QStringLiteral("张%").toUtf8();
    // Three runs match, on days 05, 02 and 01. The limit of 2 must apply after sorting, so day 01
    // is the one dropped.
    QCOMPARE(WeighingRunTable::SelectInfo_sqliteView(*m_db, &table, byName, 2), 0L);
    QCOMPARE(table.rowCount(), 2);
    QCOMPARE(table.item(0, 1)->text(), QStringLiteral("张三"));
    QCOMPARE(table.item(1, 1)->text(), QStringLiteral("张五"));

    // The pattern is bound, never spliced: a quote in it is just a character.
    SelectInfor quoted = all;
    quoted.Operator = "%' OR '1'='1";
    QCOMPARE(WeighingRunTable::SelectInfo_sqliteView(*m_db, &table, quoted, 100), 0L);
    QCOMPARE(table.rowCount(), 0);

    // A Time that reads as a positive number is shown in red.
    addRun(QStringLiteral("2026.5"), QStringLiteral("王"));
    SelectInfor numeric;
    // As text, "2026.5" lies between "2026" and "2026.9", but so do the "2026-12-…" times, since
    // '-' sorts before '.'. The operator is what narrows the result to one row.
    numeric.startTime = "2026";
    numeric.stopTime = "2026.9";
    numeric.Operator = "王";
    QCOMPARE(WeighingRunTable::SelectInfo_sqliteView(*m_db, &table, numeric, 10), 0L);
    QCOMPARE(table.rowCount(), 1);
    QCOMPARE(table.item(0, 0)->foreground().color(), kRed);
    QVERIFY(m_notices.seen.isEmpty());
}

void TestRecords::searchFailureIsQuiet()
{
    QVERIFY(m_raw->exec(QStringLiteral("DROP TABLE WeighingRun")));
    QTableWidget table(0, 10);
    SelectInfor all;
    all.Operator = "%";
    // The failure shows only in the return value, so a caller has to check it.
    QCOMPARE(WeighingRunTable::SelectInfo_sqliteView(*m_db, &table, all, 10), -1L);
    QVERIFY(m_notices.seen.isEmpty());
}

void TestRecords::rowCounts()
{
    const QStringList tables = DatabaseSchema::tableNames();
    QCOMPARE(tables.size(), 8);
    // Table number i gets i + 1 rows, so the counts run from 1 to 8 and a count taken from the
    // wrong table would show.
    for (int i = 0; i < tables.size(); ++i) {
        const QString &table = tables.at(i);
        // Asks SQLite for the column count, so the generated INSERT keeps fitting when a table
        // gains or loses a column.
        const int columns =
            m_raw->scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info(?)"), {table}).toInt();
        QVERIFY(columns > 0);
        for (int row = 0; row < i + 1; ++row) {
            // Values such as '0_1' and '1_1' differ between rows, so unique keys do not collide.
            QStringList values;
            for (int c = 0; c < columns; ++c)
                values << QStringLiteral("'%1_%2'").arg(row).arg(c);
            // A NULL key lets SQLite number the run itself; text like '0_0' would not fit an
            // integer key.
            if (table == QLatin1String("WeighingRun"))
                values.first() = QStringLiteral("NULL");
            QVERIFY(m_raw->exec(
                QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, values.join(QLatin1Char(',')))));
        }
        QCOMPARE(m_db->GetRowounts(table), i + 1);
    }
}

// Several of these would work if joined into a count query: SQLite ignores case in table names,
// accepts quoted ones and has sqlite_master. They must still be refused, so only the exact listed
// spelling counts.
void TestRecords::rowCountsRefuseOtherNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("unknown") << "Nowhere";
    QTest::newRow("statement") << "UserInfo; DROP TABLE UserInfo";
    QTest::newRow("subquery") << "UserInfo WHERE 1=0 UNION SELECT 99";
    QTest::newRow("quoted") << "\"UserInfo\"";
    QTest::newRow("other case") << "userinfo";
    QTest::newRow("catalogue") << "sqlite_master";
    QTest::newRow("empty") << "";
}

void TestRecords::rowCountsRefuseOtherNames()
{
    QFETCH(QString, name);
    // With one user stored, a name that wrongly reached UserInfo would give 1 instead of 0.
    QCOMPARE(m_db->Insert_UserInfo(QStringLiteral("U1"), QStringLiteral("n"), QStringLiteral("p")), 0L);
    // Must come before the call. It also acts as a check, because Qt Test fails the test if the
    // announced message never arrives; the result 0 alone looks like an empty table.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("GetRowounts")));
    QCOMPARE(m_db->GetRowounts(name), 0);
    // The eight, BindingOutbox, BindingHistory and SQLite's own sqlite_sequence.
    QCOMPARE(
        m_raw->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")).toInt(), 11);
    QCOMPARE(count(QStringLiteral("UserInfo")), 1);
}

void TestRecords::adminPasswordUpdate()
{
    const QString old = PasswordHash::hash(QStringLiteral("old"), PasswordHash::minIterations);
    // Two rows share a name and a hash, and the third holds text that is not a hash. The update
    // takes no name and must replace all three.
    QVERIFY(m_raw->exec(QStringLiteral(
        "INSERT INTO AdminInfo (Name, Password) VALUES ('admin', '%1'), ('admin', '%1'), ('chief', 'plain')")
                            .arg(old)));

    QCOMPARE(m_db->Updata_AdminInfo(QStringLiteral("新密码1")), 0L);
    QCOMPARE(m_notices.texts(Notice::Info), QStringList {QStringLiteral("密码更新成功，请勿忘记")});
    QStringList stored;
    QSqlQuery q(m_raw->db());
    QVERIFY(q.exec(QStringLiteral("SELECT Password FROM AdminInfo")));
    // Reading until next() returns false finishes the statement, so it holds no read lock when the
    // assistant writes again below.
    while (q.next())
        stored << q.value(0).toString();
    QCOMPARE(stored.size(), 3);
    for (const QString &text : qAsConst(stored)) {
        QVERIFY(PasswordHash::verify(QStringLiteral("新密码1"), text));
        QVERIFY(!PasswordHash::verify(QStringLiteral("old"), text));
        QVERIFY(!text.contains(QStringLiteral("新密码1")));
    }
    // Three different texts for one password show that each row is hashed with its own salt, not
    // once for the whole table.
    QCOMPARE(QSet<QString>(stored.begin(), stored.end()).size(), 3);
    QVERIFY(SqliteAssistant::checkPassword(
        QStringLiteral("新密码1"), m_db->Select_AdminInfo(QStringLiteral("chief"))));

    // The same password again gives new texts.
    QCOMPARE(m_db->Updata_AdminInfo(QStringLiteral("新密码1")), 0L);
    const QString again = m_db->Select_AdminInfo(QStringLiteral("chief"));
    // Index 2 is 'chief', the third row inserted; the SELECT above has no ORDER BY and is taken to
    // return rows in that order.
    QVERIFY(again != stored.at(2));
    QVERIFY(PasswordHash::verify(QStringLiteral("新密码1"), again));

    // Unlike the inserts and deletes that refuse empty text with -2, a null password is accepted
    // and hashed.
    QCOMPARE(m_db->Updata_AdminInfo(QString()), 0L);
    QVERIFY(PasswordHash::verify(QString(), m_db->Select_AdminInfo(QStringLiteral("chief"))));
}

void TestRecords::adminPasswordUpdateLocked()
{
    const QString old = PasswordHash::hash(QStringLiteral("old"), PasswordHash::minIterations);
    QVERIFY(m_raw->exec(
        QStringLiteral("INSERT INTO AdminInfo (Name, Password) VALUES ('admin', '%1'), ('root', '%1')")
            .arg(old)));
    // The raw connection takes the whole file, so the update has to fail; the lock must be
    // released before the assistant can read the rows again.
    QVERIFY(m_raw->exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QCOMPARE(m_db->Updata_AdminInfo(QStringLiteral("new")), -1L);
    QVERIFY(m_raw->exec(QStringLiteral("ROLLBACK")));
    const QStringList errors = m_notices.texts(Notice::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("locked")), qPrintable(errors.first()));
    // Both rows are checked, as a failed update must not leave one changed and the other old.
    QCOMPARE(m_db->Select_AdminInfo(QStringLiteral("admin")), old);
    QCOMPARE(m_db->Select_AdminInfo(QStringLiteral("root")), old);
    // The connection is usable again afterwards.
    QCOMPARE(m_db->Updata_AdminInfo(QStringLiteral("new")), 0L);
    QVERIFY(PasswordHash::verify(QStringLiteral("new"), m_db->Select_AdminInfo(QStringLiteral("root"))));
}

void TestRecords::userPasswordsSalted()
{
    QCOMPARE(
        m_db->Insert_UserInfo(QStringLiteral("U1"), QStringLiteral("张三"), QStringLiteral("same pw")), 0L);
    QCOMPARE(
        m_db->Insert_UserInfo(QStringLiteral("U2"), QStringLiteral("李四"), QStringLiteral("same pw")), 0L);
    // The lookup is by user name, not by the number that identifies the row.
    const QString first = m_db->Select_UserInfo3(QStringLiteral("张三"));
    const QString second = m_db->Select_UserInfo3(QStringLiteral("李四"));
    QVERIFY(first != second);
    QVERIFY(!first.contains(QStringLiteral("same pw")));
    QVERIFY(SqliteAssistant::checkPassword(QStringLiteral("same pw"), first));
    QVERIFY(SqliteAssistant::checkPassword(QStringLiteral("same pw"), second));
    // A trailing space makes a different password: the input is compared as typed, without
    // trimming.
    QVERIFY(!SqliteAssistant::checkPassword(QStringLiteral("same pw "), second));
    QCOMPARE(m_db->Select_UserInfo3(QStringLiteral("nobody")), QString(QLatin1String("")));
}

// QTableWidget needs a QApplication, which this macro creates when the Widgets module is in use.
// The moc include after it is required because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestRecords)
#include "tst_records.moc"
