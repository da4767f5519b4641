/*
 * Checks the station's database layer against real SQLite files in a temporary folder. Before each
 * test other than driverMissing(), init() makes a new folder holding a KV_DATA file with the
 * schema, and cleanup() deletes it. A test acts through a SqliteAssistant, usually one from
 * open(), and then reads the file through a separate RawConnection, so that the result is judged
 * as another program would see it. Status codes run through the tests: 0 is success, -1 a database
 * failure described by lastError(), -2 a refused argument. Notices raised by the assistants gather
 * in a shared list that the tests compare with what they expect.
 */
#include <QtTest>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include "AppLog.h"
#include "DatabaseCheck.h"
#include "DatabaseSchema.h"
#include "PasswordHash.h"
#include "SettingKeys.h"
#include "SqliteAssistant.h"
#include "brokendatabase.h"
#include "dbtestutil.h"

#include <QSemaphore>
#include <QThread>

using Notice = SqliteAssistant::Notice;

namespace {
// The notice text expected for a refused empty key or plate. Tests compare it whole, so a new
// wording in the assistant has to be repeated here.
const QString kEmptyKey = QStringLiteral("配置信息不能为空");
// The salt, the password and the hashes below belong together: a change to the salt or the
// password makes the hashes derived from them wrong, and they then have to be computed anew
// outside this program.
const QString kKnownSalt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
const QString kKnownPassword = QStringLiteral("密码 demo1234");
const QString kKnown10000 = QStringLiteral("9QG7hSKylxjiuAARTktz1yPq3Z1rjHKohgqszkYR3R0=");
// Used just once, in hashRejected_data(), together with an iteration count of 1.
const QString kKnown1 = QStringLiteral("EMg1Bde2F+V0RB+lQc1HYGo9w4zQO5N++ghnMIaBh/o=");
const QString kKnown300000 = QStringLiteral("G3/AFu0gE5sBwkVufWFZ/KKnyn0SmiY1Rl2E3xQ0N8s=");

// Puts a stored password text together from its parts without checking them, so that
// hashRejected_data() can build broken ones too.
QString hashText(const QString &iterations, const QString &salt, const QString &hash)
{
    // The three values go in with one arg() call, which replaces all the markers in a single pass.
    // With chained calls, a "%2" inside an earlier value would be replaced as well.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(iterations, salt, hash);
}
} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, and init() and cleanup() run around each row, so a row
// never sees what an earlier row wrote to KV_DATA.
class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    // Must stay first: once the SQLite driver is loaded the process keeps it.
    void driverMissing();

    void init();
    void cleanup();

    void pluginFolders();
    void settingRoundTrip_data();
    void settingRoundTrip();
    void updateKeepsOneRow();
    void neverSavedKeyIsEmpty();
    void emptyKeyRefused_data();
    void emptyKeyRefused();
    void missingTable();
    void readOnlyConnection();
    void readOnlyFile();
    void lockedByAnotherWriter();
    void exclusiveLockOnRead();
    void plateBoundTwice();
    void duplicateDetection();
    void schemaKeepsRows();

    void openNeverCreates_data();
    void openNeverCreates();
    void openFindsOddNames_data();
    void openFindsOddNames();
    void checkNamesTheFault_data();
    void checkNamesTheFault();
    void checkWaitsOutAShortLock();
    void saveAllOrNothing_data();
    void saveAllOrNothing();
    void saveAll();
    void outboxOperations_data();
    void outboxOperations();
    void outboxAllOrNothing_data();
    void outboxAllOrNothing();
    void outboxBound();
    void outboxAddedAtConnect_data();
    void outboxAddedAtConnect();
    void outboxFullSync_data();
    void outboxFullSync();
    void writeAheadLogOnlyForAWritableStationFile_data();
    void writeAheadLogOnlyForAWritableStationFile();
    void checkpointEmptiesTheLog();
    void checkReadsAWriteAheadLog_data();
    void checkReadsAWriteAheadLog();
    void pendingRowsAfterASeq();

    void hashFormatAndVerify();
    void hashKnownVector();
    void hashRejected_data();
    void hashRejected();

    void secretsStayOutOfLog();

private:
    // Valid only between init() and cleanup(), while m_dir is set. driverMissing() runs without it
    // and builds its own path.
    QString file() const { return m_dir->filePath(QStringLiteral("KV_DATA")); }
    // Builds a connection name from the running test and m_counter, so two assistants opened in
    // the same test get different names. It does not advance the counter itself: code that passes
    // the name straight to openAssistant() and needs a new one raises m_counter first.
    QString connection() const
    {
        return QStringLiteral("c_%1_%2").arg(
            QString::fromLatin1(QTest::currentTestFunction()), QString::number(m_counter));
    }
    // Returns an assistant for KV_DATA that is not connected yet. The test calls connectSql()
    // itself or hands the assistant to DatabaseCheck::run(), and can still point it at another
    // file with setDatabaseName() before that.
    std::unique_ptr<SqliteAssistant> open(bool readOnly = false)
    {
        // Raised before connection() reads it, otherwise this assistant would get the name of the
        // one before.
        ++m_counter;
        auto db = openAssistant(file(), &m_notices, connection(), readOnly);
        return db;
    }

    // Replaced for each test row. Destroying it deletes the folder with everything the test put
    // there.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared by the assistants of one test and emptied by init(). It is a member, so it outlives
    // the assistants, which are locals of the test and hold a pointer to it.
    Notices m_notices;
    // Not reset by init(), so the numbers go on rising through the whole run.
    int m_counter = 0;
};

// Points Qt's plugin search at an empty folder, so the SQLite driver cannot be found, and expects
// connectSql() to fail with exactly one error notice. It keeps its own folder and notices because
// init() sets up nothing for it.
void TestDatabase::driverMissing()
{
    // setLibraryPaths() replaces the whole process-wide list, so the old one is kept for the later
    // tests, which need the driver.
    const QStringList saved = QCoreApplication::libraryPaths();
    QTemporaryDir dir;
    QCoreApplication::setLibraryPaths({dir.path()});
    Notices notices;
    {
        auto db =
            openAssistant(dir.filePath(QStringLiteral("KV_DATA")), &notices, QStringLiteral("nodriver"));
        QCOMPARE(db->connectSql(), -1L);
    }
    // Put back ahead of the notice checks: a failed QCOMPARE returns from the function at once,
    // and the later tests would then run without the driver.
    QCoreApplication::setLibraryPaths(saved);
    const QStringList errors = notices.texts(Notice::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("Driver not loaded")), qPrintable(errors.first()));
}

// Gives the coming test row a new folder, an empty notice list and a KV_DATA file with the full
// schema. The connection used for that goes out of scope at the end, before the test opens its
// own.
void TestDatabase::init()
{
    // Making the schema would load the SQLite driver, and driverMissing() could then no longer see
    // it fail to load. The QByteArray makes this a comparison of text rather than of pointers.
    if (QTest::currentTestFunction() == QByteArray("driverMissing"))
        return;
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_notices.seen.clear();
    RawConnection raw(file(), QStringLiteral("schema"));
    QVERIFY(raw.isOpen());
    QVERIFY(raw.makeSchema());
}

// Runs after the test function has returned, also when it failed, so the test's local assistants
// are gone before their file is deleted. After driverMissing() the pointer is still null and the
// reset does nothing.
void TestDatabase::cleanup()
{
    m_dir.reset();
}

void TestDatabase::pluginFolders()
{
    // "plugins" beside the executable is searched, "plugins" in the working folder is not.
    const QString besideExe = QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
    // Remembers whether the test itself creates the folder, so that it removes only its own.
    // rmdir() also leaves a folder alone when it is not empty.
    const bool made = !QFileInfo::exists(besideExe);
    if (made)
        QVERIFY(QDir().mkpath(besideExe));
    // A decoy laid out like a real plugin folder, so that a search of the working folder would
    // have something to find.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("plugins/sqldrivers")));
    // The working folder belongs to the whole process. It is put back before the checks, which may
    // return early, and before cleanup() deletes the folder it points to.
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // Kept in a variable and compared only after the working folder is restored, because a failing
    // QCOMPARE on the spot would skip the restoring.
    long result = 0;
    {
        auto db = open();
        result = db->connectSql();
    }
    QDir::setCurrent(oldCurrent);
    const QStringList paths = QCoreApplication::libraryPaths();
    if (made)
        QDir().rmdir(besideExe);
    QCOMPARE(result, 0L);
    QVERIFY2(paths.contains(QFileInfo(besideExe).canonicalFilePath()) || paths.contains(besideExe),
        qPrintable(paths.join(QLatin1Char(' '))));
    for (const QString &path : paths)
        QVERIFY2(!path.startsWith(QFileInfo(m_dir->path()).canonicalFilePath()), qPrintable(path));
}

// Values that go wrong when they are pasted into a statement or used as a format. In the second
// row, the quote would end the SQL string and the rest would drop the table.
void TestDatabase::settingRoundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "ServerIP"
                           << "192.168.1.20";
    QTest::newRow("single quote") << "Note"
                                  << "it's'; DROP TABLE SystemConfigInfo; --";
    QTest::newRow("percent") << "Pattern"
                             << "100% _x%";
    QTest::newRow("chinese") << "站点"
                             << "矿区一号站";
    QTest::newRow("empty value") << "ComName"
                                 << "";
}

// Saves one pair, reads it back through the assistant, and then looks at the file itself: one row,
// stored as text, and the same set of tables as before.
void TestDatabase::settingRoundTrip()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Insert_SystemConfigInfo(key, value), 0L);
    QCOMPARE(db->Select_SystemConfigInfo(key), value);
    QVERIFY(m_notices.seen.isEmpty());

    RawConnection raw(file(), QStringLiteral("check"));
    // typeof() tells text from NULL and from a blob, which comparing the returned strings would
    // not show, above all for the empty value.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT typeof(Value) FROM SystemConfigInfo WHERE Key = ?"), {key})
                 .toString(),
        QStringLiteral("text"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM SystemConfigInfo")).toInt(), 1);
    // The two added tables are the binding outbox and its history, which tableNames() does not
    // list. SQLite's own tables, such as sqlite_sequence, are filtered out. A dropped table would
    // make the count one too small.
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                       "AND name NOT LIKE 'sqlite%'"))
                 .toInt(),
        DatabaseSchema::tableNames().size() + 2);
}

// Saving a key again replaces its value rather than adding a row: 40008 and then 40009 leave one
// ServerProt row with 40009, and the other key keeps its own value.
void TestDatabase::updateKeepsOneRow()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerProt, QStringLiteral("40008")), 0L);
    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerProt, QStringLiteral("40009")), 0L);
    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ComBund, QStringLiteral("57600")), 0L);
    QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ServerProt), QStringLiteral("40009"));
    QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ComBund), QStringLiteral("57600"));
    RawConnection raw(file(), QStringLiteral("check"));
    QCOMPARE(
        raw.scalar(QStringLiteral("SELECT count(*) FROM SystemConfigInfo WHERE Key = 'ServerProt'")).toInt(),
        1);
    QVERIFY(m_notices.seen.isEmpty());
}

// A key that was never saved is not an error: the text is empty and lastError() stays invalid.
// That is how a caller tells it from a failed read, which is empty too but leaves an error behind,
// as in missingTable() and exclusiveLockOnRead().
void TestDatabase::neverSavedKeyIsEmpty()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    const QString value = db->Select_SystemConfigInfo(SettingKeys::ComName);
    QVERIFY(value.isEmpty());
    QVERIFY(!db->lastError().isValid());
    QVERIFY(m_notices.seen.isEmpty());
}

void TestDatabase::emptyKeyRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("empty") << QString(QLatin1String(""));
    QTest::newRow("null") << QString();
}

// Both inserts and the read refuse the key, and each raises one notice, hence three equal texts.
// Both tables must still be empty afterwards.
void TestDatabase::emptyKeyRefused()
{
    QFETCH(QString, key);
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Insert_SystemConfigInfo(key, QStringLiteral("v")), -2L);
    QCOMPARE(db->Insert_CarIDConfigInfo(key, QStringLiteral("123")), -2L);
    QVERIFY(db->Select_SystemConfigInfo(key).isNull());
    QCOMPARE(m_notices.texts(Notice::Error), QStringList({kEmptyKey, kEmptyKey, kEmptyKey}));
    RawConnection raw(file(), QStringLiteral("check"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM SystemConfigInfo")).toInt(), 0);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM CarIDConfigInfo")).toInt(), 0);
}

// A file without the expected tables still connects; the fault shows only when a statement runs.
// Writes give -1, a read gives an empty string, and the reason is found in lastError(), because no
// notice is raised for it.
void TestDatabase::missingTable()
{
    const QString bare = m_dir->filePath(QStringLiteral("bare"));
    {
        RawConnection raw(bare, QStringLiteral("bare_make"));
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE Other (x TEXT)")));
    }
    auto db = openAssistant(bare, &m_notices, QStringLiteral("bare"));
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerIP, QStringLiteral("1.2.3.4")), -1L);
    QCOMPARE(db->Insert_CarIDConfigInfo(QStringLiteral("京A00001"), QStringLiteral("7")), -1L);
    QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ServerIP), QString());
    QVERIFY(db->lastError().databaseText().contains(QStringLiteral("no such table")));
    QVERIFY(m_notices.seen.isEmpty());
}

// A first assistant stores a value, then a read-only one tries to replace it and to add a new key.
// Both writes must fail with -1, while reading goes on working and gives the old value.
void TestDatabase::readOnlyConnection()
{
    {
        auto db = open();
        QCOMPARE(db->connectSql(), 0L);
        QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerIP, QStringLiteral("10.0.0.1")), 0L);
    }
    {
        auto db = open(true);
        QCOMPARE(db->connectSql(), 0L);
        QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerIP, QStringLiteral("10.0.0.2")), -1L);
        QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ComName, QStringLiteral("COM3")), -1L);
        QVERIFY2(db->lastError().databaseText().contains(QStringLiteral("readonly")),
            qPrintable(db->lastError().text()));
        QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ServerIP), QStringLiteral("10.0.0.1"));
    }
    QVERIFY(m_notices.seen.isEmpty());
}

void TestDatabase::readOnlyFile()
{
    if (::geteuid() == 0)
        QSKIP("file permissions do not bind root; the read-only connection covers the same failure");
    {
        auto db = open();
        QCOMPARE(db->connectSql(), 0L);
        QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerIP, QStringLiteral("10.0.0.1")), 0L);
    }
    // Changed only after the first assistant is gone: the system checks permissions when a file is
    // opened, so a handle that was already open could go on writing.
    QVERIFY(QFile::setPermissions(file(), QFileDevice::ReadOwner));
    // Connecting still succeeds with a file that cannot be written; the refusal comes with the
    // first write, and reads are not affected.
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerIP, QStringLiteral("10.0.0.2")), -1L);
    QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ServerIP), QStringLiteral("10.0.0.1"));
}

// While another connection holds the write lock, saves fail with -1 and change nothing, yet reads
// still work. Once the lock is released the same assistant writes again without reconnecting.
void TestDatabase::lockedByAnotherWriter()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerIP, QStringLiteral("10.0.0.1")), 0L);

    RawConnection locker(file(), QStringLiteral("locker"));
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. Other connections may still read.
    QVERIFY(locker.exec(QStringLiteral("BEGIN IMMEDIATE")));
    QVERIFY(
        locker.exec(QStringLiteral("INSERT INTO SystemConfigInfo (Key, Value) VALUES ('ComName', 'COM4')")));

    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerIP, QStringLiteral("10.0.0.2")), -1L);
    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ComBund, QStringLiteral("9600")), -1L);
    QCOMPARE(db->Insert_CarIDConfigInfo(QStringLiteral("京A00001"), QStringLiteral("7")), -1L);
    QVERIFY2(db->lastError().databaseText().contains(QStringLiteral("locked")),
        qPrintable(db->lastError().text()));
    QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ServerIP), QStringLiteral("10.0.0.1"));
    // With a rollback journal a commit needs all readers gone, so this also shows that the read
    // above has let go of its lock.
    QVERIFY(locker.exec(QStringLiteral("COMMIT")));

    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ComBund, QStringLiteral("9600")), 0L);
    // Still the old address: the save that failed during the lock was dropped, not kept back and
    // written later.
    QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ServerIP), QStringLiteral("10.0.0.1"));
    QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ComName), QStringLiteral("COM4"));
    QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ComBund), QStringLiteral("9600"));
    QVERIFY(m_notices.seen.isEmpty());
}

// BEGIN EXCLUSIVE shuts out readers as well, unlike the lock in lockedByAnotherWriter(). The read
// then returns an empty string that only lastError() marks as a failure, and after the rollback
// the stored value is readable again.
void TestDatabase::exclusiveLockOnRead()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerIP, QStringLiteral("10.0.0.1")), 0L);
    RawConnection locker(file(), QStringLiteral("locker"));
    QVERIFY(locker.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ServerIP), QString());
    QVERIFY(db->lastError().isValid());
    QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::ServerIP, QStringLiteral("10.0.0.2")), -1L);
    QVERIFY(locker.exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::ServerIP), QStringLiteral("10.0.0.1"));
}

// Binding a plate to a second card replaces the first card: the plate bound to 7996 and then to
// 65535 keeps one row with 65535. The second plate brings the table to two rows.
void TestDatabase::plateBoundTwice()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Insert_CarIDConfigInfo(QStringLiteral("蒙K12345"), QStringLiteral("7996")), 0L);
    QCOMPARE(db->Insert_CarIDConfigInfo(QStringLiteral("蒙K12345"), QStringLiteral("65535")), 0L);
    QCOMPARE(db->Insert_CarIDConfigInfo(QStringLiteral("蒙K54321"), QStringLiteral("1")), 0L);
    RawConnection raw(file(), QStringLiteral("check"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM CarIDConfigInfo WHERE CarPlnum = ?"),
                    {QStringLiteral("蒙K12345")})
                 .toInt(),
        1);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT Epc FROM CarIDConfigInfo WHERE CarPlnum = ?"),
                    {QStringLiteral("蒙K12345")})
                 .toString(),
        QStringLiteral("65535"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM CarIDConfigInfo")).toInt(), 2);
    QVERIFY(m_notices.seen.isEmpty());
}

// Provokes four real SQLite errors and checks that only the unique and the primary key violation
// count as duplicates. A NOT NULL violation is a constraint failure too, so isDuplicate() has to
// look closer than at the general kind of error.
void TestDatabase::duplicateDetection()
{
    RawConnection raw(file(), QStringLiteral("raw"));
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO SystemConfigInfo (Key, Value) VALUES ('a', '1')")));
    // A table of its own, because SQLite reports a repeated primary key under a different extended
    // code than a repeated unique value, and both must be recognised.
    QVERIFY(raw.exec(QStringLiteral("CREATE TABLE Pk (Id TEXT PRIMARY KEY, Other TEXT NOT NULL)")));
    QVERIFY(raw.exec(QStringLiteral("INSERT INTO Pk (Id, Other) VALUES ('a', 'x')")));

    // Runs a statement that is meant to fail and returns its error by value, so the result
    // outlives the local query.
    auto errorOf = [&raw](const QString &sql) {
        QSqlQuery q(raw.db());
        q.exec(sql);
        return q.lastError();
    };
    const QSqlError unique =
        errorOf(QStringLiteral("INSERT INTO SystemConfigInfo (Key, Value) VALUES ('a', '2')"));
    const QSqlError primary = errorOf(QStringLiteral("INSERT INTO Pk (Id, Other) VALUES ('a', 'y')"));
    const QSqlError notNull = errorOf(QStringLiteral("INSERT INTO Pk (Id) VALUES ('b')"));
    const QSqlError noTable = errorOf(QStringLiteral("INSERT INTO Nowhere VALUES (1)"));
    QVERIFY2(SqliteAssistant::isDuplicate(unique),
        qPrintable(unique.nativeErrorCode() + QLatin1Char(' ') + unique.text()));
    QVERIFY2(SqliteAssistant::isDuplicate(primary),
        qPrintable(primary.nativeErrorCode() + QLatin1Char(' ') + primary.text()));
    QVERIFY2(!SqliteAssistant::isDuplicate(notNull),
        qPrintable(notNull.nativeErrorCode() + QLatin1Char(' ') + notNull.text()));
    // Shows that the statement really failed. Without this, the check above would also pass on an
    // error that never happened.
    QVERIFY(notNull.isValid());
    QVERIFY(!SqliteAssistant::isDuplicate(noTable));
    QVERIFY(noTable.isValid());
}

// Runs the schema statements a second time on a file that holds a row and lacks one table. The
// table must come back and the row must stay, which is what allows them to be run on a file
// already in use.
void TestDatabase::schemaKeepsRows()
{
    RawConnection raw(file(), QStringLiteral("raw"));
    QVERIFY(
        raw.exec(QStringLiteral("INSERT INTO SystemConfigInfo (Key, Value) VALUES ('ServerIP', '1.1.1.1')")));
    QVERIFY(raw.exec(QStringLiteral("DROP TABLE WeighingRun")));
    QVERIFY(raw.makeSchema());
    QCOMPARE(raw.scalar(QStringLiteral("SELECT Value FROM SystemConfigInfo")).toString(),
        QStringLiteral("1.1.1.1"));
    QStringList tables;
    QSqlQuery q(raw.db());
    QVERIFY(q.exec(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                       "ORDER BY name")));
    while (q.next())
        tables << q.value(0).toString();
    // tableNames() leaves out the two binding tables, so they are added here, and the list is
    // sorted to match the ORDER BY of the query.
    QStringList expected = DatabaseSchema::tableNames()
        + QStringList {DatabaseSchema::bindingOutboxTable(), DatabaseSchema::bindingHistoryTable()};
    expected.sort();
    QCOMPARE(tables, expected);
    QCOMPARE(
        raw.scalar(QStringLiteral("SELECT type FROM pragma_table_info('WeighingRun') WHERE name = 'Weight'"))
            .toString(),
        QStringLiteral("REAL"));
    // The pk column of table_info gives a column's place in the primary key, counted from 1, and 0
    // for a column outside it.
    QCOMPARE(
        raw.scalar(QStringLiteral("SELECT pk FROM pragma_table_info('WeighingRun') WHERE name = 'ECode'"))
            .toInt(),
        1);
}

void TestDatabase::openNeverCreates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("missing file") << "KV_DATA.missing" << false;
    QTest::newRow("missing file, read-only") << "KV_DATA.missing" << true;
    QTest::newRow("missing folder") << "nowhere/KV_DATA" << false;
}

// SQLite on its own creates a file that does not exist. Here connecting must fail and leave the
// folder as it was, and a save on the unconnected assistant must fail as well instead of creating
// the file late. The two failures raise one notice between them.
void TestDatabase::openNeverCreates()
{
    QFETCH(QString, name);
    QFETCH(bool, readOnly);
    const QString path = m_dir->filePath(name);
    // The whole listing is compared, so a stray file under some other name, such as a journal or a
    // wrongly decoded path, is noticed too.
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    {
        auto db = openAssistant(path, &m_notices, connection(), readOnly);
        QCOMPARE(db->connectSql(), -1L);
        QVERIFY(db->lastError().isValid());
        QCOMPARE(db->Insert_SystemConfigInfo(QStringLiteral("ServerIP"), QStringLiteral("10.0.0.1")), -1L);
    }
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(m_notices.texts(Notice::Error).size(), 1);
}

// Characters with a meaning of their own in a URI. Unescaped, "a?mode=ro&x/KV_DATA" would be cut
// at the question mark and the rest read as options, a "#" would end the path, and "KV%41DATA"
// would be decoded to "KVADATA".
void TestDatabase::openFindsOddNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("space") << "站点 数据/KV DATA";
    QTest::newRow("question mark") << "a?mode=ro&x/KV_DATA";
    QTest::newRow("hash") << "#1/KV_DATA#";
    QTest::newRow("percent") << "100%20/KV%41DATA";
    QTest::newRow("relative") << "./sub/../KV_DATA";
}

void TestDatabase::openFindsOddNames()
{
    // The file is reached through an URI: every character of its path must arrive unchanged.
    QFETCH(QString, name);
    const QString path = m_dir->filePath(name);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Needed by the relative row: the system walks through "sub" when it resolves
    // ./sub/../KV_DATA, which ends at the file that init() made.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("sub"))));
    QVERIFY(makePreparedDatabase(path));
    {
        RawConnection raw(path, QStringLiteral("odd_raw"));
        QVERIFY(raw.exec(
            QStringLiteral("INSERT INTO SystemConfigInfo (Key, Value) VALUES ('ServerIP', '10.9.8.7')")));
    }
    // Taken once the prepared file exists, so a wrongly read path that created a second file
    // beside it would show up in the comparison at the end.
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    auto db = open();
    db->setDatabaseName(path);
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Select_SystemConfigInfo(QStringLiteral("ServerIP")), QStringLiteral("10.9.8.7"));
    QCOMPARE(db->Insert_SystemConfigInfo(QStringLiteral("ComName"), QStringLiteral("COM3")), 0L);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// The shared helper also declares the columns "how" and "cause", so it has to run before the rows
// below are added.
void TestDatabase::checkNamesTheFault_data()
{
    addBrokenDatabaseRows();
    QTest::newRow("no settings table") << "no settings"
                                       << "缺少配置表";
    QTest::newRow("sound") << "sound"
                           << "";
}

// Spoils a file in the way the row names and checks the three views of the result: the bare cause,
// the operator's sentence with only the file name, and the log line with the full path. For the
// sound file the check must leave the connection open and ready to use.
void TestDatabase::checkNamesTheFault()
{
    QFETCH(QString, how);
    QFETCH(QString, cause);
    const QString path = m_dir->filePath(QStringLiteral("site/KV_DATA"));
    // Declared here so that a lock taken by spoilDatabase() is still held while the check runs.
    std::unique_ptr<DatabaseLock> lock;
    QVERIFY(spoilDatabase(path, how, lock));
    auto db = open();
    db->setDatabaseName(path);
    const DatabaseCheck check = DatabaseCheck::run(*db, 600);
    QCOMPARE(check.cause(), cause);
    QCOMPARE(check.filePath(), QFileInfo(path).absoluteFilePath());
    if (cause.isEmpty()) {
        QVERIFY(check.ok());
        QVERIFY(check.operatorText().isEmpty());
        QVERIFY(db->connection().isOpen());
        return;
    }
    QVERIFY(!check.ok());
    QCOMPARE(check.operatorText(), QStringLiteral("数据库文件KV_DATA无法打开：") + cause);
    QVERIFY2(check.logText().startsWith(
                 QStringLiteral("database ") + QFileInfo(path).absoluteFilePath() + QLatin1Char(':')),
        qPrintable(check.logText()));
    // SQLite's own words reach the log wherever SQLite had any.
    if (how != QLatin1String("empty"))
        QVERIFY2(check.logText().contains(check.detail()) && !check.detail().isEmpty(),
            qPrintable(check.logText()));
    // Checking a file that does not exist must not bring it into being.
    if (how == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(path));
}

namespace {
// Another program that holds the file for a moment and then lets it go.
class BriefLock : public QThread
{
public:
    // Only stores its arguments. The lock is taken in run(), so nothing is held until the thread
    // is started.
    BriefLock(const QString &path, int holdMs)
        : m_path(path)
        , m_holdMs(holdMs)
    { }
    // Released once the attempt to lock is over, whether it worked or not, so a waiting test
    // cannot hang on a failed lock.
    QSemaphore taken;
    // Written before the semaphore is released and read after it is acquired, so the plain bool
    // needs no lock of its own.
    bool locked = false;

protected:
    void run() override
    {
        {
            // Created and destroyed inside run(), so the lock lives and ends in this thread. The
            // inner block lets it go as soon as the sleep is over.
            DatabaseLock lock(m_path);
            locked = lock.isLocked();
            taken.release();
            QThread::msleep(static_cast<unsigned long>(m_holdMs));
        }
    }

private:
    QString m_path;
    int m_holdMs;
};
} // namespace

void TestDatabase::checkWaitsOutAShortLock()
{
    BriefLock other(file(), 800);
    other.start();
    // Waits until the other thread has its lock. Without this the check could finish before there
    // was a lock to wait for and prove nothing.
    other.taken.acquire();
    QVERIFY(other.locked);
    auto db = open();
    // The lock lasts 800 ms and the check is given 10000, so it has to sit the lock out and then
    // find the file sound.
    const DatabaseCheck check = DatabaseCheck::run(*db, 10000);
    // Ahead of the verdict on purpose: a failed QVERIFY2 returns, and a QThread must not be
    // destroyed while it is still running.
    other.wait();
    QVERIFY2(check.ok(), qPrintable(check.logText()));
}

// The rows fail at different points: at the lock, at the first write, at the third value after two
// were accepted, and on the key of the fourth pair. The third row expects the trigger's own words
// as the cause, the two above it a description in Chinese.
void TestDatabase::saveAllOrNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<long>("result");
    QTest::addColumn<QString>("cause");
    QTest::newRow("locked by another program") << "locked" << -1L << "数据库被其他程序占用";
    QTest::newRow("read-only") << "read-only" << -1L << "数据库文件只读";
    QTest::newRow("third value refused") << "refuse ComName" << -1L << "refused by the test";
    QTest::newRow("empty key") << "empty key" << -2L << "";
}

// Saves four settings in one call that has to fail, and then expects the two old values untouched.
// A save that wrote its pairs one by one would leave the new ServerIP and ServerProt behind in the
// row of the refused third value.
void TestDatabase::saveAllOrNothing()
{
    QFETCH(QString, fault);
    QFETCH(long, result);
    QFETCH(QString, cause);
    {
        RawConnection raw(file(), QStringLiteral("old"));
        QVERIFY(raw.exec(
            QStringLiteral("INSERT INTO SystemConfigInfo (Key, Value) VALUES ('ServerIP', '10.0.0.1'), "
                           "('ServerProt', '40008')")));
        // RAISE(ABORT) undoes only the statement that met it and leaves the transaction open, so
        // the assistant itself has to roll back the two values already written.
        if (fault == QLatin1String("refuse ComName"))
            QVERIFY(raw.exec(QStringLiteral(
                "CREATE TRIGGER refuse BEFORE INSERT ON SystemConfigInfo "
                "WHEN NEW.Key = 'ComName' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")));
    }
    // The read-only case: file permissions do not bind root, a read-only open fails the same way.
    auto db = open(fault == QLatin1String("read-only"));
    QCOMPARE(db->connectSql(), 0L);
    std::unique_ptr<DatabaseLock> lock;
    if (fault == QLatin1String("locked")) {
        // Taken only after connectSql(), so that the save is what meets the lock and not the
        // connecting.
        lock = std::make_unique<DatabaseLock>(file());
        QVERIFY(lock->isLocked());
    }
    // The empty key stands last in the list, so the three good pairs before it must not be stored
    // either.
    const QString comBundKey = fault == QLatin1String("empty key") ? QString() : QStringLiteral("ComBund");
    QCOMPARE(db->Insert_SystemConfigInfos({{QStringLiteral("ServerIP"), QStringLiteral("10.0.0.2")},
                 {QStringLiteral("ServerProt"), QStringLiteral("40009")},
                 {QStringLiteral("ComName"), QStringLiteral("COM3")}, {comBundKey, QStringLiteral("9600")}}),
        result);
    // Let go before the file is read below, which the lock could otherwise prevent.
    lock.reset();
    // A database failure is silent and leaves its reason in lastError(), while a refused argument
    // raises the notice.
    if (result == -1) {
        QVERIFY(db->lastError().isValid());
        QCOMPARE(DatabaseCheck::causeOf(db->lastError()), cause);
        QVERIFY(m_notices.seen.isEmpty());
    } else {
        QCOMPARE(m_notices.texts(Notice::Error), QStringList {kEmptyKey});
    }
    RawConnection raw(file(), QStringLiteral("after"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(Key || '=' || Value, ' ') FROM "
                                       "(SELECT * FROM SystemConfigInfo ORDER BY Key)"))
                 .toString(),
        QStringLiteral("ServerIP=10.0.0.1 ServerProt=40008"));
    // Nothing is left half-done: the next save goes through.
    if (fault != QLatin1String("read-only") && fault != QLatin1String("refuse ComName")) {
        // A transaction left open by the failed save would make this one fail. The two faults that
        // are still in force, the read-only connection and the trigger, are left out.
        QCOMPARE(
            db->Insert_SystemConfigInfos({{QStringLiteral("ServerIP"), QStringLiteral("10.0.0.3")}}), 0L);
        QCOMPARE(db->Select_SystemConfigInfo(QStringLiteral("ServerIP")), QStringLiteral("10.0.0.3"));
    }
}

// One call changes an existing key and adds three new ones. The null value has to be stored as
// empty text: with NULL, the joined expression would be NULL as well, group_concat would skip it,
// and "ComBund=" would not appear in the result.
void TestDatabase::saveAll()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Insert_SystemConfigInfo(QStringLiteral("ServerIP"), QStringLiteral("10.0.0.1")), 0L);
    QCOMPARE(db->Insert_SystemConfigInfos({{QStringLiteral("ServerIP"), QStringLiteral("10.0.0.2")},
                 {QStringLiteral("ServerProt"), QStringLiteral("40009")},
                 {QStringLiteral("ComName"), QStringLiteral("矿区 COM3")},
                 {QStringLiteral("ComBund"), QString()}}),
        0L);
    QVERIFY(!db->lastError().isValid());
    RawConnection raw(file(), QStringLiteral("after"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(Key || '=' || Value, ' ') FROM "
                                       "(SELECT * FROM SystemConfigInfo ORDER BY Key)"))
                 .toString(),
        QStringLiteral("ComBund= ComName=矿区 COM3 ServerIP=10.0.0.2 ServerProt=40009"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM SystemConfigInfo")).toInt(), 4);
    QVERIFY(m_notices.seen.isEmpty());
}

void TestDatabase::outboxOperations_data()
{
    // Steps: bind PLATE CARD | attempt SEQ ERROR | refuse SEQ ERROR | requeue SEQ | requeue-refused |
    // delete SEQ,SEQ | clear; "-" is an empty argument, "=> N" the expected status (else 0), "#N" the
    // expected number of rows changed.
    QTest::addColumn<QStringList>("steps");
    // Seq|plate|card|attempts|state|last error|tried (LastTry set) or new
    QTest::addColumn<QStringList>("rows");
    // CarIDConfigInfo as plate=card, by plate
    QTest::addColumn<QString>("cards");
    // pending refused next-Seq last-error
    QTest::addColumn<QString>("stats");

    QTest::newRow("bindings queue in order")
        << QStringList {"bind 京A1 7", "bind 京B2 8", "bind 京A1 9"}
        << QStringList {"1|京A1|7|0|pending||new", "2|京B2|8|0|pending||new", "3|京A1|9|0|pending||new"}
        << "京A1=9,京B2=8"
        << "3 0 1 ";
    QTest::newRow("failed attempts") << QStringList {"bind A 1", "bind B 2", "attempt 1 timeout",
        "attempt 1 closed"} << QStringList {"1|A|1|2|pending|closed|tried", "2|B|2|0|pending||new"}
                                     << "A=1,B=2"
                                     << "2 0 1 closed";
    // A refused binding keeps its row, its attempt count and its error, but the next one to send
    // becomes Seq 2. Otherwise a single refusal would hold up the whole queue.
    QTest::newRow("refused one is passed over")
        << QStringList {"bind A 1", "bind B 2", "attempt 1 timeout", "refuse 1 success=0"}
        << QStringList {"1|A|1|1|refused|success=0|tried", "2|B|2|0|pending||new"} << "A=1,B=2"
        << "1 1 2 success=0";
    // Requeuing sets the attempts back to 0 but keeps the last error and the time of the last try.
    // A Seq that does not exist is no failure: the status is 0 and the number of changed rows is
    // 0.
    QTest::newRow("requeue one") << QStringList {"bind A 1", "bind B 2", "refuse 1 no", "requeue 1 #1",
        "requeue 7 #0"} << QStringList {"1|A|1|0|pending|no|tried", "2|B|2|0|pending||new"}
                                 << "A=1,B=2"
                                 << "2 0 1 no";
    // Only the refused rows are reset: Seq 3 was pending all along and keeps its one attempt. The
    // second call finds nothing left to requeue.
    QTest::newRow("requeue every refused")
        << QStringList {"bind A 1", "bind B 2", "bind C 3", "refuse 1 x", "refuse 2 y", "attempt 3 z",
               "requeue-refused #2", "requeue-refused #0"}
        << QStringList {"1|A|1|0|pending|x|tried", "2|B|2|0|pending|y|tried", "3|C|3|1|pending|z|tried"}
        << "A=1,B=2,C=3"
        << "3 0 1 x";
    // Removing sent bindings does not touch the plate table, which still lists A, B and C.
    // Deleting the unknown Seq 9 succeeds without effect.
    QTest::newRow("sent ones removed together")
        << QStringList {"bind A 1", "bind B 2", "bind C 3", "delete 1,3", "delete 9"}
        << QStringList {"2|B|2|0|pending||new"} << "A=1,B=2,C=3"
        << "1 0 2 ";
    // Seq 2 is deleted while it is the highest, and the next binding still gets 3. SQLite's
    // ordinary row numbering would hand out 2 again, and a late answer for the old binding could
    // then be taken for the new one.
    QTest::newRow("a Seq is never given twice")
        << QStringList {"bind A 1", "bind B 2", "delete 2", "bind C 3"}
        << QStringList {"1|A|1|0|pending||new", "3|C|3|0|pending||new"} << "A=1,B=2,C=3"
        << "2 0 1 ";
    // Clearing counts pending and refused rows alike, leaves the plate table alone and does not
    // restart the numbering: the next binding gets Seq 3.
    QTest::newRow("clear") << QStringList {"bind A 1", "bind B 2", "refuse 1 x", "clear #2", "clear #0",
        "bind C 3"} << QStringList {"3|C|3|0|pending||new"}
                           << "A=1,B=2,C=3"
                           << "1 0 3 ";
    QTest::newRow("nothing to send") << QStringList {} << QStringList {} << ""
                                     << "0 0 0 ";
    // An empty plate, an empty card, a Seq of 0 and an empty list are refused with -2 before
    // anything is stored. Only the two refused binds are expected to raise a notice.
    QTest::newRow("empty arguments") << QStringList {"bind - 1 => -2", "bind A - => -2", "attempt 0 x => -2",
        "refuse 0 x => -2", "requeue 0 => -2", "delete - => -2"}
                                     << QStringList {} << ""
                                     << "0 0 0 ";
    // The error of 2000 characters is cut to 500 when it is stored, and the plate with a quote
    // must arrive unchanged.
    QTest::newRow("quotes and long error")
        << QStringList {"bind it's 1", "attempt 1 " + QString(2000, QLatin1Char('e'))}
        << QStringList {"1|it's|1|1|pending|" + QString(500, QLatin1Char('e')) + "|tried"} << "it's=1"
        << "1 0 1 " + QString(500, QLatin1Char('e'));
}

// Plays the steps of a row one by one, checking each status and change count, and then compares
// the outbox, the plate table and the statistics with the row's columns.
void TestDatabase::outboxOperations()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, rows);
    QFETCH(QString, cards);
    QFETCH(QString, stats);
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // The format runs from year to second with fixed widths, so comparing the texts compares the
    // times. It is exact to the second only, which is why the bounds further down include
    // equality.
    const QString before = QDateTime::currentDateTime().toString(format);
    int emptyNotices = 0;
    for (const QString &step : qAsConst(steps)) {
        QStringList words = step.split(QLatin1Char(' '));
        long expected = 0;
        int changedExpected = -1;
        // The expectations are taken off the end first, so that only the operation and its
        // arguments remain. "bind - 1 => -2" becomes an expected status of -2 and the words
        // "bind", "" and "1".
        if (words.last().startsWith(QLatin1Char('#')))
            changedExpected = words.takeLast().mid(1).toInt();
        if (words.size() > 2 && words.at(words.size() - 2) == QLatin1String("=>")) {
            expected = words.takeLast().toLong();
            words.removeLast();
        }
        for (QString &word : words) {
            if (word == QLatin1String("-"))
                word = QString();
        }
        const QString op = words.takeFirst();
        // No step expects 99, so a misspelt operation, which matches no branch below, fails the
        // step instead of passing unnoticed.
        long result = 99;
        int changed = -1;
        if (op == QLatin1String("bind")) {
            qint64 seq = -1;
            result = db->Insert_CarIDConfigInfoAndBindingOutbox(words.at(0), words.at(1), &seq);
            if (result == 0)
                QVERIFY(seq > 0);
            else
                ++emptyNotices;
        } else if (op == QLatin1String("attempt")) {
            result = db->Update_BindingOutboxAttempt(words.at(0).toLongLong(), words.at(1));
        } else if (op == QLatin1String("refuse")) {
            result = db->Update_BindingOutboxRefused(words.at(0).toLongLong(), words.at(1));
        } else if (op == QLatin1String("requeue")) {
            result = db->Update_BindingOutboxRequeue(words.at(0).toLongLong(), &changed);
        } else if (op == QLatin1String("requeue-refused")) {
            result = db->Update_BindingOutboxRequeueRefused(&changed);
        } else if (op == QLatin1String("clear")) {
            result = db->Delete_BindingOutboxAll(&changed);
        } else if (op == QLatin1String("delete")) {
            QList<qint64> seqs;
            // Empty parts are skipped, so "delete -" passes an empty list rather than a list with
            // a 0 in it.
            const QStringList parts = words.at(0).split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &part : parts)
                seqs << part.toLongLong();
            result = db->Delete_BindingOutbox(seqs);
        }
        QVERIFY2(result == expected, qPrintable(step + QStringLiteral(" gave ") + QString::number(result)));
        if (changedExpected >= 0)
            QVERIFY2(changed == changedExpected,
                qPrintable(step + QStringLiteral(" changed ") + QString::number(changed)));
    }
    const QString after = QDateTime::currentDateTime().toString(format);

    QStringList got;
    // Creation times by Seq, kept to check the oldest pending time against the row it should come
    // from.
    QHash<qint64, QString> created;
    QCOMPARE(db->Select_BindingOutboxRows([&](const BindingOutboxRow &row) {
        got << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                   .arg(row.seq)
                   .arg(row.plate, row.epc)
                   .arg(row.attempts)
                   .arg(row.state, row.lastError,
                       row.lastTry.isEmpty() ? QStringLiteral("new") : QStringLiteral("tried"));
        created.insert(row.seq, row.createdAt);
        if (!row.lastTry.isEmpty())
            QVERIFY(row.lastTry >= before && row.lastTry <= after);
    }),
        0L);
    QCOMPARE(got, rows);
    for (const QString &time : qAsConst(created)) {
        QVERIFY2(QDateTime::fromString(time, format).isValid(), qPrintable(time));
        QVERIFY2(time >= before && time <= after, qPrintable(time));
    }

    RawConnection raw(file(), QStringLiteral("check"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt(), rows.size());
    QCOMPARE(raw.scalar(QStringLiteral(
                            "SELECT ifnull(group_concat(p, ','), '') FROM "
                            "(SELECT CarPlnum || '=' || Epc AS p FROM CarIDConfigInfo ORDER BY CarPlnum)"))
                 .toString(),
        cards);

    BindingOutboxRow first;
    // Set to a wrong value on purpose: with nothing pending the call has to succeed and put 0
    // here, as the rows with an empty outbox expect. The count below is set to -1 for the same
    // reason.
    first.seq = 99;
    QCOMPARE(db->Select_BindingOutboxFirst(first), 0L);
    BindingOutboxStats counts;
    counts.pending = -1;
    QCOMPARE(db->Select_BindingOutboxStats(counts), 0L);
    QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                 .arg(counts.pending)
                 .arg(counts.refused)
                 .arg(first.seq)
                 .arg(counts.lastError),
        stats);
    // With nothing pending, first.seq is 0, value() finds no entry and gives an empty string, so
    // the oldest time has to be empty as well.
    QCOMPARE(counts.oldestPending, created.value(first.seq));
    if (first.seq > 0)
        QCOMPARE(first.state, QStringLiteral("pending"));
    // One notice for each refused bind. The other operations refuse their arguments silently.
    QCOMPARE(m_notices.texts(Notice::Error), QStringList(QVector<QString>(emptyNotices, kEmptyKey).toList()));
}

void TestDatabase::outboxAllOrNothing_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("read-only connection") << "read-only";
    QTest::newRow("another writer holds the lock") << "writer";
    QTest::newRow("a reader holds the file at the commit") << "reader";
    QTest::newRow("outbox refuses the row after the plate is saved") << "outbox fails";
    QTest::newRow("history refuses the row after the outbox took it") << "history fails";
    QTest::newRow("plate table gone") << "no plates";
}

// A binding writes the plate, the outbox row and the history row in one transaction. Each data row
// breaks it at a different point, and after two failed binds all the tables must show just the
// binding made before the obstacle.
void TestDatabase::outboxAllOrNothing()
{
    QFETCH(QString, obstacle);
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙K1"), QStringLiteral("1")), 0L);

    std::unique_ptr<SqliteAssistant> readOnly;
    // Makes the binds that must fail. In the read-only row this is a second assistant, so that db
    // stays writable for the last bind.
    SqliteAssistant *binder = db.get();
    RawConnection other(file(), QStringLiteral("other"));
    if (obstacle == QLatin1String("read-only")) {
        readOnly = open(true);
        QCOMPARE(readOnly->connectSql(), 0L);
        binder = readOnly.get();
    } else if (obstacle == QLatin1String("writer")) {
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(other.exec(QStringLiteral("INSERT INTO GoodTypeInfo (Name) VALUES ('coal')")));
    } else if (obstacle == QLatin1String("reader")) {
        // A plain BEGIN takes no lock; the SELECT after it takes a read lock and the open
        // transaction keeps it. The bind can then do its work but cannot commit, so the failure
        // comes at the very last step.
        QVERIFY(other.exec(QStringLiteral("BEGIN")));
        QVERIFY(other.exec(QStringLiteral("SELECT count(*) FROM CarIDConfigInfo")));
    } else if (obstacle == QLatin1String("outbox fails")) {
        QVERIFY(other.exec(QStringLiteral("CREATE TRIGGER NoRoom BEFORE INSERT ON BindingOutbox "
                                          "BEGIN SELECT RAISE(ABORT, 'no room'); END")));
    } else if (obstacle == QLatin1String("history fails")) {
        QVERIFY(other.exec(QStringLiteral("CREATE TRIGGER NoRoom BEFORE INSERT ON BindingHistory "
                                          "BEGIN SELECT RAISE(ABORT, 'no room'); END")));
    } else {
        QVERIFY(other.exec(QStringLiteral("DROP TABLE CarIDConfigInfo")));
    }

    // Two cases, since a failed bind must neither change the card of a known plate nor leave a new
    // plate behind.
    QCOMPARE(
        binder->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙K1"), QStringLiteral("2")), -1L);
    QCOMPARE(
        binder->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙K2"), QStringLiteral("3")), -1L);
    QVERIFY(binder->lastError().isValid());
    if (obstacle == QLatin1String("writer") || obstacle == QLatin1String("reader"))
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));

    if (obstacle != QLatin1String("no plates"))
        QCOMPARE(
            other.scalar(QStringLiteral("SELECT group_concat(CarPlnum || '=' || Epc) FROM CarIDConfigInfo"))
                .toString(),
            QStringLiteral("蒙K1=1"));
    QCOMPARE(
        other.scalar(QStringLiteral("SELECT group_concat(Seq || CarPlnum || '=' || Epc) FROM BindingOutbox"))
            .toString(),
        QStringLiteral("1蒙K1=1"));
    QCOMPARE(other
                 .scalar(QStringLiteral(
                     "SELECT group_concat(Seq || CarPlnum || '=' || Epc || State) FROM BindingHistory"))
                 .toString(),
        QStringLiteral("1蒙K1=1pending"));
    // Nothing of the failed transaction is left open: the other connection can write, the next bind goes in.
    QVERIFY(other.exec(QStringLiteral("DROP TRIGGER IF EXISTS NoRoom")));
    // Brings the plate table back for the row that dropped it. For the others the schema is
    // already there and nothing changes.
    QVERIFY(other.makeSchema());
    QCOMPARE(db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙K2"), QStringLiteral("4")), 0L);
    QCOMPARE(other.scalar(QStringLiteral("SELECT group_concat(CarPlnum || '=' || Epc) FROM BindingOutbox"))
                 .toString(),
        QStringLiteral("蒙K1=1,蒙K2=4"));
    QVERIFY(m_notices.seen.isEmpty());
}

// Fills the outbox to one below its limit and checks that one more binding fits and the next does
// not. 99,999 pending and 3 refused rows plus the accepted one make 100,003, so a refused bind
// leaves no row behind.
void TestDatabase::outboxBound()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    const int limit = SqliteAssistant::BindingOutboxLimit;
    // Pins the figure itself, so that the limit cannot change without this test being changed too.
    QCOMPARE(limit, 100000);
    RawConnection raw(file(), QStringLiteral("fill"));
    QVERIFY(fillBindingOutbox(raw, limit - 1));
    // Refused bindings wait for the technician and take no place.
    QVERIFY(fillBindingOutbox(raw, 3, QStringLiteral("refused")));

    QCOMPARE(db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙K1"), QStringLiteral("1")), 0L);
    QCOMPARE(db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙K2"), QStringLiteral("2")),
        SqliteAssistant::BindingOutboxFull);
    // Also refused for a plate that is already known, and its card must stay 1: saving the new
    // card without queuing it would leave the plate table ahead of what gets sent.
    QCOMPARE(db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙K1"), QStringLiteral("3")),
        SqliteAssistant::BindingOutboxFull);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(CarPlnum || '=' || Epc) FROM CarIDConfigInfo"))
                 .toString(),
        QStringLiteral("蒙K1=1"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt(), limit + 3);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT max(Seq) FROM BindingOutbox")).toInt(), limit + 3);
    BindingOutboxStats stats;
    QCOMPARE(db->Select_BindingOutboxStats(stats), 0L);
    QCOMPARE(stats.pending, limit);
    QCOMPARE(stats.refused, 3);
    QCOMPARE(stats.oldestPending, QStringLiteral("2026-01-01 00:00:00"));

    // One sent makes room for one.
    BindingOutboxRow first;
    QCOMPARE(db->Select_BindingOutboxFirst(first), 0L);
    QCOMPARE(first.seq, qint64(1));
    QCOMPARE(first.plate, QStringLiteral("P1"));
    QCOMPARE(db->Delete_BindingOutbox({first.seq}), 0L);
    QCOMPARE(db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙K2"), QStringLiteral("2")), 0L);
    QCOMPARE(db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙K3"), QStringLiteral("3")),
        SqliteAssistant::BindingOutboxFull);
    QCOMPARE(
        raw.scalar(QStringLiteral("SELECT CarPlnum FROM BindingOutbox ORDER BY Seq DESC LIMIT 1")).toString(),
        QStringLiteral("蒙K2"));
    QVERIFY(m_notices.seen.isEmpty());
}

void TestDatabase::outboxAddedAtConnect_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("added");
    QTest::newRow("file of the eight tables") << "old" << false << true;
    QTest::newRow("same, read-only connection") << "old" << true << false;
    QTest::newRow("unprepared file") << "unprepared" << false << false;
    QTest::newRow("file that has it") << "current" << false << false;
}

// Connecting to an older station file adds the outbox and history tables, while a file that is
// read-only, not a station file, or already up to date is left as it is. The bind afterwards shows
// which of the files can queue a binding.
void TestDatabase::outboxAddedAtConnect()
{
    QFETCH(QString, setup);
    QFETCH(bool, readOnly);
    QFETCH(bool, added);
    // The setup name serves as the file name too, so only the "current" row uses the file that
    // init() made.
    const QString path = setup == QLatin1String("current") ? file() : m_dir->filePath(setup);
    QStringList before;
    QByteArray bytesBefore;
    {
        RawConnection raw(path, QStringLiteral("make"));
        if (setup == QLatin1String("old")) {
            // An older file is imitated by running all the schema statements except those of the
            // outbox and the history.
            const QStringList outbox =
                DatabaseSchema::bindingOutboxStatements() + DatabaseSchema::bindingHistoryStatements();
            const QStringList statements = DatabaseSchema::createStatements();
            for (const QString &statement : statements) {
                if (!outbox.contains(statement))
                    QVERIFY(raw.exec(statement));
            }
            // Stands for something added to the file at a site, which the upgrade must leave in
            // place.
            QVERIFY(raw.exec(QStringLiteral("CREATE INDEX Own ON WeighingRun (Time)")));
        } else if (setup == QLatin1String("unprepared")) {
            QVERIFY(raw.exec(QStringLiteral("CREATE TABLE Other (a TEXT)")));
        }
        if (setup != QLatin1String("unprepared")) {
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO SystemConfigInfo VALUES ('ServerIP', '10.0.0.9')")));
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO CarIDConfigInfo VALUES ('蒙A1', '99')")));
        }
        before = schemaEntries(raw);
    }
    {
        // Read after the block above has closed its connection, so that the bytes on disk are
        // final.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytesBefore = f.readAll();
    }
    // Static because a message handler is a plain function pointer, so the lambda cannot capture
    // anything. It outlives the row and is therefore emptied first.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { messages << text; });
    {
        auto db = openAssistant(path, &m_notices, QStringLiteral("station"), readOnly);
        const long connected = db->connectSql();
        // Put back before the first check: a failing QCOMPARE returns, and the handler would go on
        // swallowing the messages of later tests.
        qInstallMessageHandler(previous);
        QCOMPARE(connected, 0L);
        // Tried only where it is wanted: no failed attempt on a read-only connection either.
        QCOMPARE(messages.filter(QStringLiteral("database schema: step")).size(), added ? 2 : 0);
        QCOMPARE(messages.filter(QStringLiteral("error")).size(), 0);
        QVERIFY(!db->lastError().isValid());
        const long bound =
            db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A2"), QStringLiteral("5"));
        QCOMPARE(bound, added || setup == QLatin1String("current") ? 0L : -1L);
    }
    RawConnection raw(path, QStringLiteral("check"));
    const QStringList after = schemaEntries(raw);
    if (added) {
        // Collects the type and name of each entry that was not there before. An entry whose text
        // had changed would count as new as well, so the exact list also proves the old ones
        // unchanged.
        QStringList extra;
        for (const QString &entry : after) {
            if (!before.contains(entry))
                extra << entry.section(QLatin1Char(':'), 0, 0);
        }
        // SQLite makes sqlite_sequence by itself for a table with AUTOINCREMENT, which is why it
        // appears among the additions.
        QCOMPARE(extra,
            QStringList(
                {QStringLiteral("table BindingHistory"), QStringLiteral("index BindingHistory_CreatedAt"),
                    QStringLiteral("index BindingHistory_Seq"), QStringLiteral("table BindingOutbox"),
                    QStringLiteral("index BindingOutbox_State"), QStringLiteral("table sqlite_sequence")}));
        // The six new entries and nothing lost: a vanished old entry would not show in the list
        // above, but it would make this sum wrong.
        QCOMPARE(after.size(), before.size() + 6);
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), DatabaseSchema::CurrentVersion);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT Value FROM SystemConfigInfo WHERE Key = 'ServerIP'"))
                     .toString(),
            QStringLiteral("10.0.0.9"));
        QCOMPARE(
            raw.scalar(QStringLiteral("SELECT group_concat(CarPlnum || '=' || Epc) FROM CarIDConfigInfo"))
                .toString(),
            QStringLiteral("蒙A1=99,蒙A2=5"));
        QCOMPARE(
            raw.scalar(QStringLiteral("SELECT group_concat(Seq || CarPlnum) FROM BindingOutbox")).toString(),
            QStringLiteral("1蒙A2"));
    } else if (setup != QLatin1String("current")) {
        // Not even opened for writing.
        QCOMPARE(after, before);
        // Comparing the bytes goes further than comparing the schema, as it also reveals a
        // rewritten header. The "current" row cannot be compared this way, because its bind added
        // rows.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == bytesBefore);
    } else {
        QCOMPARE(after, before);
    }
}

void TestDatabase::outboxFullSync_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("rollback journal") << "delete";
    QTest::newRow("write-ahead log") << "wal";
}

// A full sync must be in force for each committed binding, in both journal modes, even when
// something has lowered it on the same connection in between. The journal mode that the file came
// with is left alone.
void TestDatabase::outboxFullSync()
{
    QFETCH(QString, journal);
    {
        RawConnection raw(file(), QStringLiteral("journal"));
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode = ") + journal).toString(), journal);
    }
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    auto pragma = [&db](const QString &statement) {
        QSqlQuery q(db->connection());
        return q.exec(QStringLiteral("PRAGMA ") + statement) && q.next() ? q.value(0).toString()
                                                                         : QStringLiteral("?");
    };
    // In SQLite 2 stands for FULL and 0 for OFF.
    QCOMPARE(pragma(QStringLiteral("synchronous")), QStringLiteral("2"));
    QCOMPARE(pragma(QStringLiteral("journal_mode")), journal);
    // Something else on the connection may lower it; the binding is still committed with a full sync.
    pragma(QStringLiteral("synchronous = OFF"));
    QCOMPARE(pragma(QStringLiteral("synchronous")), QStringLiteral("0"));
    QCOMPARE(db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A1"), QStringLiteral("1")), 0L);
    QCOMPARE(pragma(QStringLiteral("synchronous")), QStringLiteral("2"));
    QCOMPARE(pragma(QStringLiteral("journal_mode")), journal);
}

void TestDatabase::writeAheadLogOnlyForAWritableStationFile_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<long>("result");
    QTest::addColumn<QString>("journal");
    QTest::newRow("station file") << "prepared" << 0L << "wal";
    QTest::newRow("read-only connection") << "read-only" << -1L << "delete";
    QTest::newRow("unprepared file") << "unprepared" << -1L << "delete";
}

// Only a station file opened for writing is switched to the write-ahead log. The other two get -1
// and keep their rollback journal, yet stay connected and usable.
void TestDatabase::writeAheadLogOnlyForAWritableStationFile()
{
    QFETCH(QString, setup);
    QFETCH(long, result);
    QFETCH(QString, journal);
    QString path = file();
    if (setup == QLatin1String("unprepared")) {
        path = m_dir->filePath(QStringLiteral("other"));
        RawConnection raw(path, QStringLiteral("other"));
        QVERIFY(raw.exec(QStringLiteral("CREATE TABLE Other (a TEXT)")));
    }
    {
        ++m_counter;
        auto db = openAssistant(path, &m_notices, connection(), setup == QLatin1String("read-only"));
        QCOMPARE(db->connectSql(), 0L);
        QCOMPARE(db->useWriteAheadLog(), result);
        // Asked on the assistant's own connection, because synchronous belongs to a connection and
        // is not stored in the file.
        QSqlQuery q(db->connection());
        QVERIFY(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
        // The full sync stays: in WAL mode it is what makes a commit survive a power cut.
        QCOMPARE(q.value(0).toInt(), 2);
        if (result == 0)
            QCOMPARE(
                db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A1"), QStringLiteral("1")), 0L);
    }
    // The journal mode is stored in the file, so a new connection, opened after the assistant is
    // gone, can tell which one was left behind.
    RawConnection raw(path, QStringLiteral("after"));
    QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), journal);
}

// A checkpoint moves the commits from the log into KV_DATA and cuts the log to nothing. While a
// reader is in the way it reports -1, and it can simply be repeated once the reader has finished.
void TestDatabase::checkpointEmptiesTheLog()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    QCOMPARE(db->useWriteAheadLog(), 0L);
    const QString wal = file() + QStringLiteral("-wal");
    for (int i = 1; i <= 20; ++i)
        QCOMPARE(
            db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A%1").arg(i), QString::number(i)),
            0L);
    QVERIFY(QFileInfo(wal).size() > 0);
    {
        // A reader in the middle of its read keeps the log from being emptied: reported, nothing lost.
        RawConnection reader(file(), QStringLiteral("reader"));
        // The transaction fixes its view of the file at the first SELECT, here with 20 bindings.
        // The bind that follows still succeeds, since a write-ahead log lets one writer work
        // beside readers.
        QVERIFY(reader.exec(QStringLiteral("BEGIN")));
        QCOMPARE(reader.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt(), 20);
        QCOMPARE(
            db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙B1"), QStringLiteral("21")), 0L);
        QCOMPARE(db->checkpoint(), -1L);
        QVERIFY(db->lastError().isValid());
        QVERIFY(reader.exec(QStringLiteral("COMMIT")));
    }
    QCOMPARE(db->checkpoint(), 0L);
    QCOMPARE(QFileInfo(wal).size(), 0);
    // KV_DATA alone holds every commit now.
    QTemporaryDir copy;
    // Copied without its log, so any commit still missing from the file itself would be missing
    // here: 20 bindings and the one made beside the reader give 21.
    QVERIFY(QFile::copy(file(), copy.filePath(QStringLiteral("KV_DATA"))));
    RawConnection raw(copy.filePath(QStringLiteral("KV_DATA")), QStringLiteral("copy"));
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingOutbox")).toInt(), 21);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM BindingHistory")).toInt(), 21);
}

void TestDatabase::checkReadsAWriteAheadLog_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("station stopped, no log") << "stopped";
    QTest::newRow("station writing") << "running";
    QTest::newRow("log left by a crash") << "crashed";
}

// The start-up check and stationdb check open the file read-only: in WAL mode they see the commits
// still in the log, whether the writer runs or died, and find the file sound.
void TestDatabase::checkReadsAWriteAheadLog()
{
    QFETCH(QString, state);
    const QString crashed = m_dir->filePath(QStringLiteral("crashed/KV_DATA"));
    QString path = file();
    {
        auto writer = open();
        QCOMPARE(writer->connectSql(), 0L);
        QCOMPARE(writer->useWriteAheadLog(), 0L);
        // Switches off SQLite's automatic checkpoints, so the commits stay in the log and the
        // check has to find them there.
        QSqlQuery(writer->connection()).exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        QCOMPARE(writer->Insert_SystemConfigInfo(SettingKeys::ServerIP, QStringLiteral("10.0.0.5")), 0L);
        QCOMPARE(
            writer->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A1"), QStringLiteral("1")), 0L);
        QVERIFY(QFileInfo(file() + QStringLiteral("-wal")).size() > 0);
        if (state == QLatin1String("crashed")) {
            // What a power cut leaves: the file and its log, the commits only in the log (the log's
            // index in KV_DATA-shm is rebuilt from the log).
            QVERIFY(QDir().mkpath(QFileInfo(crashed).absolutePath()));
            for (const QString &suffix : {QString(), QStringLiteral("-wal")})
                QVERIFY(QFile::copy(file() + suffix, crashed + suffix));
            path = crashed;
        }
        // Done inside the block because the writer must still be connected. The other two states
        // are checked after it has closed.
        if (state == QLatin1String("running")) {
            auto reader = open(true);
            reader->setDatabaseName(path);
            const DatabaseCheck check = DatabaseCheck::run(*reader, 600);
            QVERIFY2(check.ok(), qPrintable(check.logText()));
            QCOMPARE(reader->Select_SystemConfigInfo(SettingKeys::ServerIP), QStringLiteral("10.0.0.5"));
            BindingOutboxStats stats;
            QCOMPARE(reader->Select_BindingOutboxStats(stats), 0L);
            QCOMPARE(stats.pending, 1);
            return;
        }
    }
    // When the last connection closes in an orderly way, SQLite writes the log into the file and
    // deletes it, so in this state the check works on KV_DATA alone.
    if (state == QLatin1String("stopped"))
        QVERIFY(!QFileInfo::exists(file() + QStringLiteral("-wal")));
    auto reader = open(true);
    reader->setDatabaseName(path);
    const DatabaseCheck check = DatabaseCheck::run(*reader, 600);
    QVERIFY2(check.ok(), qPrintable(check.logText()));
    QCOMPARE(reader->Select_SystemConfigInfo(SettingKeys::ServerIP), QStringLiteral("10.0.0.5"));
    BindingOutboxStats stats;
    QCOMPARE(reader->Select_BindingOutboxStats(stats), 0L);
    QCOMPARE(stats.pending, 1);
}

// Reads pending bindings in groups, starting after a given Seq. With 1 to 6 queued and 3 refused,
// up to two rows after Seq 2 are 4 and 5: the refused one is stepped over and takes no place in
// the group.
void TestDatabase::pendingRowsAfterASeq()
{
    auto db = open();
    QCOMPARE(db->connectSql(), 0L);
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(
            db->Insert_CarIDConfigInfoAndBindingOutbox(QStringLiteral("蒙A%1").arg(i), QString::number(i)),
            0L);
    QCOMPARE(db->Update_BindingOutboxRefused(3, QStringLiteral("服务器拒绝")), 0L);
    QVector<BindingOutboxRow> rows;
    auto seqs = [&rows] {
        QStringList out;
        for (const BindingOutboxRow &row : qAsConst(rows))
            out << QString::number(row.seq);
        return out.join(QLatin1Char(' '));
    };
    QCOMPARE(db->Select_BindingOutboxAfter(0, 10, rows), 0L);
    QCOMPARE(seqs(), QStringLiteral("1 2 4 5 6"));
    QCOMPARE(db->Select_BindingOutboxAfter(2, 2, rows), 0L);
    QCOMPARE(seqs(), QStringLiteral("4 5"));
    QCOMPARE(rows.first().plate, QStringLiteral("蒙A4"));
    // Past the last Seq the call succeeds and empties the list, so rows of the group before are
    // not taken for new ones.
    QCOMPARE(db->Select_BindingOutboxAfter(6, 10, rows), 0L);
    QCOMPARE(seqs(), QString());
    // A group size of 0 or of 1001 is refused with -2. The store underneath reports the same
    // refusal as BadArgument.
    QCOMPARE(db->Select_BindingOutboxAfter(0, 0, rows), -2L);
    QCOMPARE(db->Select_BindingOutboxAfter(0, 1001, rows), -2L);
    QCOMPARE(db->outbox().pendingAfter(0, 1001, rows), OutboxStore::Result::BadArgument);
    QCOMPARE(db->outbox().removeTaken({}), OutboxStore::Result::BadArgument);
    // A group of acknowledgements: one transaction, the history of each marked sent.
    QCOMPARE(db->Delete_BindingOutbox({1, 2, 4}), 0L);
    QCOMPARE(db->Select_BindingOutboxAfter(0, 10, rows), 0L);
    QCOMPARE(seqs(), QStringLiteral("5 6"));
    RawConnection raw(file(), QStringLiteral("after"));
    QCOMPARE(
        raw.scalar(
               QStringLiteral(
                   "SELECT group_concat(Seq || State, ' ') FROM (SELECT * FROM BindingHistory ORDER BY Seq)"))
            .toString(),
        QStringLiteral("1sent 2sent 3refused 4sent 5pending 6pending"));
}

// Checks the stored form field by field: iteration count, salt and hash have the sizes
// PasswordHash declares, and the password does not appear in it. The same password hashed twice
// gives different texts, as each gets a salt of its own, and both still verify.
void TestDatabase::hashFormatAndVerify()
{
    const QString password = QStringLiteral("demo1234");
    const QString first = PasswordHash::hash(password);
    const QString second = PasswordHash::hash(password);
    const QRegularExpression form(
        QStringLiteral("^pbkdf2-sha256\\$(\\d+)\\$([A-Za-z0-9+/=]+)\\$([A-Za-z0-9+/=]+)$"));
    const QRegularExpressionMatch m = form.match(first);
    QVERIFY2(m.hasMatch(), qPrintable(first));
    QCOMPARE(m.captured(1).toInt(), PasswordHash::defaultIterations);
    QCOMPARE(QByteArray::fromBase64(m.captured(2).toLatin1()).size(), PasswordHash::saltBytes);
    QCOMPARE(QByteArray::fromBase64(m.captured(3).toLatin1()).size(), PasswordHash::hashBytes);
    QVERIFY(!first.contains(password));
    QVERIFY(first != second);
    QVERIFY(PasswordHash::verify(password, first));
    QVERIFY(PasswordHash::verify(password, second));
    QVERIFY(!PasswordHash::verify(QStringLiteral("demo1235"), first));
    QVERIFY(!PasswordHash::verify(QString(), first));
    QVERIFY(SqliteAssistant::checkPassword(password, first));
    QVERIFY(PasswordHash::isHashText(first));
}

// Ties the hashing to an outside reference, which hashing and verifying with the same code cannot
// do. Both texts verify although their counts differ, so the count is taken from the stored text
// and not from the current default.
void TestDatabase::hashKnownVector()
{
    // Made with an independent PBKDF2-HMAC-SHA256 (Python's hashlib) over the UTF-8 password.
    const QString stored = hashText(QStringLiteral("10000"), kKnownSalt, kKnown10000);
    QVERIFY(PasswordHash::verify(kKnownPassword, stored));
    QVERIFY(!PasswordHash::verify(QStringLiteral("密码 demo1235"), stored));
    // A count above the old limit of 200,000, as a site that follows the guidance by hand may store.
    const QString strong = hashText(QStringLiteral("300000"), kKnownSalt, kKnown300000);
    QVERIFY(PasswordHash::verify(kKnownPassword, strong));
}

// Each text is wrong in a way of its own. "+10000" would pass a plain number conversion,
// 99999999999 does not fit into 32 bits, and 40 characters of base64 hold only 30 bytes, so the
// shortened hash is well formed and right as far as it goes, but incomplete.
void TestDatabase::hashRejected_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain password") << kKnownPassword;
    QTest::newRow("empty") << QString();
    QTest::newRow("other scheme") << QStringLiteral("pbkdf2-sha1$10000$%1$%2").arg(kKnownSalt, kKnown10000);
    QTest::newRow("one iteration") << hashText(QStringLiteral("1"), kKnownSalt, kKnown1);
    QTest::newRow("too many iterations") << hashText(QStringLiteral("2000001"), kKnownSalt, kKnown10000);
    QTest::newRow("huge iterations") << hashText(QStringLiteral("99999999999"), kKnownSalt, kKnown10000);
    QTest::newRow("signed iterations") << hashText(QStringLiteral("+10000"), kKnownSalt, kKnown10000);
    QTest::newRow("bad base64") << hashText(QStringLiteral("10000"), QStringLiteral("AAEC*wQF"), kKnown10000);
    QTest::newRow("short hash") << hashText(QStringLiteral("10000"), kKnownSalt, kKnown10000.left(40));
    QTest::newRow("missing part") << QStringLiteral("pbkdf2-sha256$10000$%1").arg(kKnown10000);
    QTest::newRow("extra part") << hashText(QStringLiteral("10000"), kKnownSalt, kKnown10000)
            + QStringLiteral("$x");
    QTest::newRow("very long") << hashText(QStringLiteral("10000"), kKnownSalt, kKnown10000)
            + QString(100000, QLatin1Char('A'));
}

// verify() alone would also say no to a well-formed text with the wrong hash. isHashText() shows
// that the form itself is refused.
void TestDatabase::hashRejected()
{
    QFETCH(QString, stored);
    QVERIFY(!PasswordHash::verify(kKnownPassword, stored));
    QVERIFY(!PasswordHash::isHashText(stored));
}

// Sends a sign key and a password hash through saving, reading, checking, a refused key and a
// locked file with the real log running, then searches the written log files for them.
void TestDatabase::secretsStayOutOfLog()
{
    // The log files carry the application name, so a name used only here lets the test find and
    // delete its own files without touching others.
    const QString app = QStringLiteral("dbsecrettest");
    const QString logDir = QCoreApplication::applicationDirPath() + QStringLiteral("/log");
    // Lists the folder anew at each call, so it serves both for removing leftovers now and for
    // finding the new files at the end.
    auto ownLogs = [&] { return QDir(logDir).entryList({app + QStringLiteral("_*")}, QDir::Files); };
    for (const QString &name : ownLogs())
        QFile::remove(logDir + QLatin1Char('/') + name);

    const QString oldName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(app);
    const QString signKey = QStringLiteral("654321");
    const QString password = QStringLiteral("s3cret-Pw!");
    const QString stored = PasswordHash::hash(password);
    Singleton<AppLog>::getInstance().start();
    {
        auto db = openAssistant(file(), &m_notices, QStringLiteral("logged"));
        // Without a notifier the notice for the empty key has to go to the log, where the check
        // for kEmptyKey below looks for it.
        db->setNotifier({});
        QCOMPARE(db->connectSql(), 0L);
        QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::SignKey, signKey), 0L);
        QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::LoginPassword, stored), 0L);
        QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::SignKey, signKey), 0L);
        QCOMPARE(db->Select_SystemConfigInfo(SettingKeys::SignKey), signKey);
        QVERIFY(db->checkPassword(password, db->Select_SystemConfigInfo(SettingKeys::LoginPassword)));
        QCOMPARE(db->Insert_SystemConfigInfo(QString(), signKey), -2L);
        RawConnection locker(file(), QStringLiteral("locker"));
        // Makes the next calls fail while they carry the secrets, because error messages are where
        // a value could most easily slip into the log.
        QVERIFY(locker.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QCOMPARE(db->Insert_SystemConfigInfo(SettingKeys::SignKey, signKey), -1L);
        QVERIFY(db->Select_SystemConfigInfo(SettingKeys::LoginPassword).isEmpty());
        QCOMPARE(db->Insert_SystemConfigInfos({{SettingKeys::SignKey, signKey}}), -1L);
        QVERIFY(locker.exec(QStringLiteral("ROLLBACK")));
    }
    qInstallMessageHandler(messageHandler);
    messageHandler = nullptr;
    // The files are named when the log's writer files the lines: all of them, under this name.
    AppLog::flush();
    QCoreApplication::setApplicationName(oldName);

    QByteArray all;
    for (const QString &name : ownLogs()) {
        QFile f(logDir + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        all += f.readAll();
        f.close();
        f.remove();
    }
    // The two positive checks come first: they prove that the log was really written and read,
    // since the searches for the secrets would pass on an empty text as well.
    QVERIFY(all.contains("Succeed to connect database."));
    QVERIFY(all.contains(kEmptyKey.toUtf8()));
    QVERIFY(!all.contains(signKey.toUtf8()));
    QVERIFY(!all.contains(password.toUtf8()));
    // Fields are counted from 0, so field 2 is the salt, between the iteration count and the hash.
    // It stands for the whole stored text, which would contain it.
    QVERIFY(!all.contains(stored.section(QLatin1Char('$'), 2, 2).toUtf8()));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
