// The CSV field on any text: one quoted field, quotes doubled, no NUL, never a formula for a
// spreadsheet, and the text (NUL aside) comes back out of it.
#include "CsvField.h"
#include "fuzzsupport.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 4096)
        return 0;
    // Invalid UTF-8 is replaced here, so later checks compare with this decoded text, not the raw
    // bytes.
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString field = CsvField::quoted(value);
    // The size check keeps a single quote character from counting as both the opening and the
    // closing one.
    fuzz::expect(field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')),
        QStringLiteral("not quoted"));
    fuzz::expect(!field.contains(QChar(0)), QStringLiteral("a NUL written"));
    const QString inner = field.mid(1, field.size() - 2);
    QString back;
    // Undoes the doubling: for a""b the loop skips the first quote of the pair and appends the
    // second, giving a"b. A quote without a partner fails.
    for (int i = 0; i < inner.size(); ++i) {
        if (inner.at(i) == QLatin1Char('"')) {
            fuzz::expect(
                i + 1 < inner.size() && inner.at(i + 1) == QLatin1Char('"'), QStringLiteral("a lone quote"));
            ++i;
        }
        back += inner.at(i);
    }
    fuzz::expect(back.isEmpty() || !QStringLiteral("=+-@\t\r").contains(back.at(0)),
        QStringLiteral("a formula for a spreadsheet: %1").arg(back.left(20)));
    QString expected = value;
    expected.remove(QChar(0));
    // Judged after the NULs are gone: a NUL followed by =1 must come back as '=1, while plain text
    // must return without an added apostrophe.
    const bool guarded = !expected.isEmpty() && QStringLiteral("=+-@\t\r").contains(expected.at(0));
    fuzz::expect(
        back == (guarded ? QLatin1Char('\'') + expected : expected), QStringLiteral("the text changed"));
    return 0;
}
