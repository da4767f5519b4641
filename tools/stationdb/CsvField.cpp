/*
 * Makes a stored text one quoted CSV cell: =1"2 comes out as "'=1""2".
 */
#include "CsvField.h"

#include <QStringBuilder>

QString CsvField::quoted(const QString &value)
{
    QString text = value;
    // Goes first, so that a formula sign behind a leading NUL still counts as the first character.
    text.remove(QChar(0));
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') % text % QLatin1Char('"');
}
