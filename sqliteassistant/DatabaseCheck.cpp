/*
 * Decides whether a database file is usable: it opens the connection, then looks at existence,
 * file type, size, SQLite's quick_check and the settings table, stopping at the first fault. run
 * repeats that pass while the fault is Locked and time is left. setFault stores the fault and its
 * detail, which cause, operatorText and logText later put into words.
 */
#include "DatabaseCheck.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include "SqliteAssistant.h"

namespace {

// SQLite's primary result codes; the driver reports extended ones, whose low byte is the primary.
enum SqliteCode {
    kError = 1,
    kPerm = 3,
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kIoErr = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kNotADb = 26,
};

// The driver gives the code as text. For example 261 & 0xff is 5, which is kBusy; text that is not
// a number gives -1, which matches no code.
int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

// At most this many lines of quick_check's findings reach the log.
const int kFindings = 5;

} // namespace

DatabaseCheck DatabaseCheck::run(SqliteAssistant &db, int lockWaitMs)
{
    DatabaseCheck check;
    check.m_path = QFileInfo(db.databaseName()).absoluteFilePath();
    // No window is shown yet at start, so a short bounded wait here freezes nothing.
    QDeadlineTimer deadline(qMax(lockWaitMs, 0));
    // One pass runs even with a wait of 0. The clamp above matters because QDeadlineTimer takes -1
    // as never expiring.
    for (;;) {
        // examine writes only when it finds a fault, so without this reset a lock since released
        // would still be reported.
        check.m_fault = Fault::None;
        check.m_detail.clear();
        check.m_otherCause.clear();
        check.examine(db);
        // The deadline is tested only between passes, so a statement's own busy wait can carry the
        // run beyond lockWaitMs.
        if (check.m_fault != Fault::Locked || deadline.hasExpired())
            break;
        QThread::msleep(100);
    }
    return check;
}

void DatabaseCheck::examine(SqliteAssistant &db)
{
    const QFileInfo info(m_path);
    // Opening comes first so that SQLite's text is at hand for the faults below.
    const bool opened = db.connection().isOpen() || db.connectSql() == 0;
    if (!info.exists()) {
        setFault(Fault::Missing, opened ? QString() : db.lastError().text());
        return;
    }
    if (info.isDir()) {
        setFault(Fault::NotAFile, opened ? QStringLiteral("is a folder") : db.lastError().text());
        return;
    }
    if (!opened) {
        // SQLite gives kCantOpen for several causes; only together with an unreadable file does it
        // count as missing permission.
        if (primaryCode(db.lastError()) == kCantOpen && !info.isReadable())
            setFault(Fault::NoAccess, db.lastError().text());
        else
            setFault(db.lastError());
        return;
    }
    // SQLite takes a file of 0 bytes for a valid empty database, so quick_check would not catch
    // it.
    if (info.size() == 0) {
        setFault(Fault::Empty, QStringLiteral("0 bytes"));
        return;
    }
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
        setFault(query.lastError());
        return;
    }
    QStringList findings;
    while (query.next() && findings.size() < kFindings)
        findings << query.value(0).toString();
    // next() returns false at the end and on an error alike, so a read broken off midway must be
    // told apart here.
    if (query.lastError().isValid()) {
        setFault(query.lastError());
        return;
    }
    // A sound file answers with the single row "ok"; no row at all also counts as damage.
    if (findings != QStringList {QStringLiteral("ok")}) {
        setFault(Fault::Damaged, QStringLiteral("quick_check: ") + findings.join(QLatin1String("; ")));
        return;
    }
    query.finish();
    QSqlQuery settings(db.connection());
    settings.setForwardOnly(true);
    // Success shows that the table and both columns exist; a table without rows passes too.
    if (!settings.exec(QStringLiteral("SELECT Key, Value FROM SystemConfigInfo LIMIT 1"))) {
        // SQLite reports a missing table or column with its general error code, not one of its
        // own.
        if (primaryCode(settings.lastError()) == kError)
            setFault(Fault::NoSettings, settings.lastError().text());
        else
            setFault(settings.lastError());
    }
}

void DatabaseCheck::setFault(Fault fault, const QString &detail)
{
    m_fault = fault;
    m_detail = detail;
}

void DatabaseCheck::setFault(const QSqlError &error)
{
    switch (primaryCode(error)) {
    case kBusy:
    case kLocked: setFault(Fault::Locked, error.text()); break;
    case kNotADb: setFault(Fault::NotDatabase, error.text()); break;
    case kCorrupt: setFault(Fault::Damaged, error.text()); break;
    case kPerm: setFault(Fault::NoAccess, error.text()); break;
    // Read-only, full disk and I/O errors land here too, and causeOf supplies their words, since
    // the fault alone would not tell them apart.
    default:
        setFault(Fault::Other, error.text());
        m_otherCause = causeOf(error);
        break;
    }
}

QString DatabaseCheck::causeOf(const QSqlError &error)
{
    switch (primaryCode(error)) {
    case kBusy:
    case kLocked: return QStringLiteral("数据库被其他程序占用");
    case kReadOnly: return QStringLiteral("数据库文件只读");
    case kFull: return QStringLiteral("磁盘已满");
    case kCorrupt:
    case kNotADb: return QStringLiteral("数据库文件已损坏");
    case kIoErr: return QStringLiteral("磁盘读写错误");
    default: break;
    }
    // The database's own text is preferred, because text() joins the driver's words to it.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("未知错误") : text;
}

QString DatabaseCheck::cause() const
{
    switch (m_fault) {
    case Fault::None: return QString();
    case Fault::Missing: return QStringLiteral("文件不存在");
    case Fault::NotAFile: return QStringLiteral("是文件夹,不是数据库文件");
    case Fault::NoAccess: return QStringLiteral("没有访问权限");
    case Fault::Empty: return QStringLiteral("文件为空");
    case Fault::NotDatabase: return QStringLiteral("不是数据库文件");
    case Fault::Damaged: return QStringLiteral("文件已损坏");
    case Fault::Locked: return QStringLiteral("被其他程序占用");
    case Fault::NoSettings: return QStringLiteral("缺少配置表");
    case Fault::Other: break;
    }
    return m_otherCause;
}

QString DatabaseCheck::operatorText() const
{
    if (ok())
        return QString();
    // Both places are filled in one pass, so a file name containing %2 is left as it is.
    return QStringLiteral("数据库文件%1无法打开：%2").arg(QFileInfo(m_path).fileName(), cause());
}

QString DatabaseCheck::logText() const
{
    // Indexed by the fault's numeric value, so the order must follow the enum: Locked is 7 and
    // finds "locked by another program".
    static const char *const names[] = {"ok", "no such file", "not a file", "no permission", "empty file",
        "not an SQLite database", "damaged", "locked by another program", "no settings table",
        "cannot be used"};
    const QString name = QString::fromLatin1(names[static_cast<int>(m_fault)]);
    if (m_detail.isEmpty())
        return QStringLiteral("database %1: %2").arg(m_path, name);
    return QStringLiteral("database %1: %2: %3").arg(m_path, name, m_detail);
}
