/*
 * Checks the options, opens the database read-only and prints the chosen bindings either as a
 * tab-separated table or as a CSV file. Both ways use the same filter and connection, and write
 * each row from the callback as the read delivers it, without gathering the rows first. The CSV
 * rows go to a temporary file beside the target, which gets the asked name only once the read, the
 * flush and the sync have succeeded. Every earlier return leaves the removal of that file to its
 * QTemporaryFile.
 */
#include "HistoryCommand.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <QStringBuilder>
#include <QTextStream>

#include "BindingHistoryRow.h"
#include "CsvField.h"
#include "PrivateFiles.h"
#include "Session.h"
#include "SqliteAssistant.h"

using namespace stationdb;

namespace {

// A day that does not exist fails like a misspelt one: 2023-02-30 gives an invalid QDate, so the
// message is printed and the caller stops.
bool takeDate(const QString &option, const QString &value, QDate *date)
{
    *date = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
    if (date->isValid())
        return true;
    printErr(QStringLiteral("%1 wants a day as yyyy-MM-dd, not \"%2\"").arg(option, value));
    return false;
}

} // namespace

QString HistoryCommand::csvHeader()
{
    // The order must match csvRow: eight names here, eight fields there.
    const QStringList names {QStringLiteral("序号"), QStringLiteral("绑定时间"), QStringLiteral("车牌号"),
        QStringLiteral("卡号"), QStringLiteral("状态"), QStringLiteral("状态时间"),
        QStringLiteral("发送次数"), QStringLiteral("原因")};
    QStringList fields;
    for (const QString &name : names)
        fields << CsvField::quoted(name);
    return fields.join(QLatin1Char(','));
}

// The state is written as the word HistoryStore has for it, while the terminal table prints the
// stored value.
QString HistoryCommand::csvRow(const BindingHistoryRow &row)
{
    return QStringList {CsvField::quoted(QString::number(row.seq)), CsvField::quoted(row.createdAt),
        CsvField::quoted(row.plate), CsvField::quoted(row.epc),
        CsvField::quoted(HistoryStore::stateWord(row.state)), CsvField::quoted(row.stateAt),
        CsvField::quoted(QString::number(row.attempts)), CsvField::quoted(row.reason)}
        .join(QLatin1Char(','));
}

int HistoryCommand::run(const QString &path, const Options &options)
{
    BindingHistoryFilter filter;
    if (!options.since.isEmpty() && !takeDate(QStringLiteral("--since"), options.since, &filter.since))
        return Failed;
    if (!options.until.isEmpty() && !takeDate(QStringLiteral("--until"), options.until, &filter.until))
        return Failed;
    filter.plate = options.plate;
    filter.epc = options.card;
    const QString csv = options.csv;
    // Runs only when both ends are given. The same day for both passes, so --since 2024-05-01
    // --until 2024-05-01 is accepted.
    if (filter.since.isValid() && filter.until.isValid() && filter.since > filter.until) {
        printErr(QStringLiteral("--since %1 is after --until %2")
                     .arg(filter.since.toString(Qt::ISODate), filter.until.toString(Qt::ISODate)));
        return Failed;
    }

    const QFileInfo info(path);
    if (!info.exists()) {
        printErr(QStringLiteral("no such file: %1 (run \"stationdb init\" first)").arg(path));
        return Failed;
    }
    if (!info.isFile()) {
        printErr(QStringLiteral("not a file: %1").arg(path));
        return Failed;
    }
    SqliteAssistant db;
    db.setDatabaseName(path);
    db.setConnectionName(QStringLiteral("history"));
    db.setReadOnly(true);
    db.setNotifier([](SqliteAssistant::Notice, const QString &text) { printErr(text); });
    if (db.connectSql() != 0)
        return Failed;

    if (csv.isEmpty()) {
        QTextStream out(stdout);
        bool header = false;
        // Called before each row and once more after a good read: an empty history still shows the
        // column names, while a read that fails before its first row prints only the error.
        auto printHeader = [&] {
            if (!header)
                out << "SEQ\tMADE\tPLATE\tCARD\tSTATE\tSTATE TIME\tATTEMPTS\tREASON\n";
            header = true;
        };
        const long result = db.Select_BindingHistoryRows(filter, [&](const BindingHistoryRow &row) {
            printHeader();
            out << row.seq << '\t' << cell(row.createdAt) << '\t' << cell(row.plate) << '\t' << cell(row.epc)
                << '\t' << cell(row.state) << '\t' << cell(row.stateAt) << '\t' << row.attempts << '\t'
                << cell(row.reason) << '\n';
        });
        // Brings out the rows already read before the error message, which goes through a stream
        // of its own.
        out.flush();
        if (result != 0) {
            printErr(QStringLiteral("cannot read the history of ")
                + tableError(path, db, QStringLiteral("history")));
            return Failed;
        }
        printHeader();
        return Ok;
    }

    // Written beside, owner-only, and named at the end: a failed export never leaves half a file under
    // the name, and nothing is written through a link there.
    const QString target = QFileInfo(csv).absoluteFilePath();
    // Asked before the read, so a refused name ends the command before any row is fetched; place()
    // gets the overwrite flag again because the name can be taken meanwhile.
    const QString refusal = PrivateFiles::targetRefusal(target, options.overwrite);
    if (!refusal.isEmpty()) {
        printErr(refusal);
        return Failed;
    }
    // For history.csv the name is .history.csv. and six characters chosen by Qt, in the target's
    // own folder.
    QTemporaryFile file(QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).fileName()
        + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        printErr(QStringLiteral("cannot write %1: %2").arg(csv, file.errorString()));
        return Failed;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    // The byte-order mark makes a spreadsheet read the file as UTF-8, so the Chinese text shows right.
    out.setGenerateByteOrderMark(true);
    out << csvHeader() << "\r\n";
    int rows = 0;
    const long result = db.Select_BindingHistoryRows(filter, [&](const BindingHistoryRow &row) {
        out << csvRow(row) << "\r\n";
        ++rows;
    });
    if (result != 0) {
        printErr(
            QStringLiteral("cannot read the history of ") + tableError(path, db, QStringLiteral("history")));
        return Failed;
    }
    // The text passes three stages: out into the file's buffer, that buffer to the system, then
    // the sync to disk. The error text stays empty when one of the first two fails, so the message
    // then takes the file's own.
    out.flush();
    QString error;
    if (out.status() != QTextStream::Ok || !file.flush() || !PrivateFiles::sync(file, &error)) {
        printErr(
            QStringLiteral("cannot write %1: %2").arg(csv, error.isEmpty() ? file.errorString() : error));
        return Failed;
    }
    file.close();
    if (!PrivateFiles::place(file.fileName(), target, options.overwrite, &error)) {
        printErr(error);
        return Failed;
    }
    // The finished file must outlast this object, so removal is switched off only after place()
    // succeeded.
    file.setAutoRemove(false);
    // The name goes in last, so a %1 inside it is not taken for a place marker.
    QTextStream(stdout) << QStringLiteral("wrote %1 binding(s) to %2").arg(rows).arg(csv) << '\n';
    return Ok;
}
