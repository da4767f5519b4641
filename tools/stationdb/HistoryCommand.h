#ifndef HISTORYCOMMAND_H
#define HISTORYCOMMAND_H

#include <QString>
#include <QStringList>

#include "BindingHistoryFilter.h"

struct BindingHistoryRow;

// `stationdb history [--since yyyy-MM-dd] [--until yyyy-MM-dd] [--plate P] [--card C] [--csv FILE]`:
// the bindings the station made, as a table on the terminal or as a CSV file for a spreadsheet. It only
// reads, so it works on the file of a running station.
class HistoryCommand
{
public:
    // The values of the command's options as given (empty when not given).
    struct Options
    {
        QString since;
        QString until;
        QString plate;
        QString card;
        QString csv;
        // The CSV file may replace a file of that name (never a link).
        bool overwrite = false;
    };

    // The exit status of stationdb.
    static int run(const QString &path, const Options &options);

    // The CSV file's header and one row, without the line end.
    static QString csvHeader();
    static QString csvRow(const BindingHistoryRow &row);

private:
    HistoryCommand() = delete;
};

#endif // HISTORYCOMMAND_H
