#ifndef CSVFIELD_H
#define CSVFIELD_H

#include <QString>

// One field of a CSV file for a spreadsheet: always quoted, quotes doubled, NUL removed (a spreadsheet
// cuts the cell there), and a text that a spreadsheet would take for a formula (starting with = + - @,
// a tab or a carriage return) shown as text by a leading apostrophe.
class CsvField
{
public:
    static QString quoted(const QString &value);

private:
    CsvField() = delete;
};

#endif // CSVFIELD_H
