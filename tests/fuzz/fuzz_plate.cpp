// The plate rule on any text: a complete plate's every beginning is accepted while typing, the
// refusal names a place exactly when the text is refused, and the validator agrees with the rule
// without ever refusing a text.
#include "PlateRule.h"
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
    if (size > 256)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const PlateRule::Fit fit = PlateRule::fit(text);
    fuzz::expect(PlateRule::refusal(text).isEmpty() == (fit != PlateRule::Fit::Refused),
        QStringLiteral("refusal and rule disagree on %1").arg(text));
    if (fit == PlateRule::Fit::Complete) {
        for (int n = 0; n < text.size(); ++n)
            fuzz::expect(PlateRule::fit(text.left(n)) != PlateRule::Fit::Refused,
                QStringLiteral("%1 refused on the way to %2").arg(text.left(n), text));
        fuzz::expect(text.size() <= PlateRule::MaxLength, QStringLiteral("too long a plate: %1").arg(text));
    }
    PlateRule rule;
    QString input = text;
    int pos = input.size();
    const QValidator::State state = rule.validate(input, pos);
    // Nothing typed is refused: the field shows it and the rule says why it cannot be bound.
    fuzz::expect(state != QValidator::Invalid, QStringLiteral("the validator refused %1").arg(text));
    fuzz::expect((state == QValidator::Acceptable) == (fit == PlateRule::Fit::Complete),
        QStringLiteral("validator and rule disagree on %1").arg(text));
    fuzz::expect(input == text, QStringLiteral("the validator changed %1").arg(text));
    return 0;
}
