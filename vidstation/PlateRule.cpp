/*
 * Decides how far a text agrees with the number plate patterns and words the reason when it does
 * not. One regular expression, matched partially, lets fit() tell a finished plate from a
 * beginning and from a text that no further typing can complete. refusal() and allowedAfter() hold
 * no rules of their own: they try prefixes and single characters through fit(), so a change to the
 * patterns carries over to the messages. The character sets also serve as building blocks of the
 * patterns.
 */
#include "PlateRule.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {
// Small new-energy plates carry one of these in their third place.
const QString kNewEnergySmall = QStringLiteral("DABCEFGHJK");
const QString kNewEnergyLarge = QStringLiteral("DF");

QString charClass(const QString &characters)
{
    return QLatin1Char('[') + QRegularExpression::escape(characters) + QLatin1Char(']');
}

// Built once, on first use. Three alternatives: ordinary plates of seven characters, and small and
// large new-energy plates of eight, whose marking letter stands third or last.
const QRegularExpression &plates()
{
    static const QRegularExpression expression = [] {
        const QString first = charClass(PlateRule::provinces() + PlateRule::letters());
        const QString letter = QStringLiteral("[A-Z]");
        const QString ordinary = first + letter + QStringLiteral("[A-Z0-9]{4}")
            + charClass(PlateRule::letters() + PlateRule::digits() + PlateRule::lastCharacters());
        const QString small =
            first + letter + charClass(kNewEnergySmall) + QStringLiteral("[A-Z0-9][0-9]{4}");
        const QString large = first + letter + QStringLiteral("[0-9]{5}") + charClass(kNewEnergyLarge);
        // \A and \z: "$" would also match before a final line feed.
        return QRegularExpression(QStringLiteral("\\A(?:%1|%2|%3)\\z").arg(ordinary, small, large));
    }();
    return expression;
}

// Characters that cannot be seen in the field: named, since "只能是" would not show them.
QString unseen(QChar c)
{
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
        return QStringLiteral("换行");
    // Line breaks count as spaces too, so they had to be tested before this. A tab ends up here.
    if (c.isSpace())
        return QStringLiteral("空格");
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
        return QStringLiteral("控制字符");
    return QString();
}

// The characters that may follow `before`, in the operator's words: "字母或数字", "D或F"; the letters
// are "大写字母" where a lower-case one was typed.
QString allowedAfter(const QString &before, QChar typed)
{
    // Tries a character by appending it, so the answer depends on the whole text before it. After
    // "京A12345" only D and F fit, which gives "D或F".
    const auto fits = [&before](QChar c) { return PlateRule::fit(before + c) != PlateRule::Fit::Refused; };
    const auto all = [&fits](const QString &characters) {
        return std::all_of(characters.begin(), characters.end(), fits);
    };
    QStringList parts;
    if (all(PlateRule::provinces()))
        parts << QStringLiteral("省份简称");
    if (all(PlateRule::letters())) {
        parts << (typed.isLower() ? QStringLiteral("大写字母") : QStringLiteral("字母"));
    } else {
        // Reached when at least one letter does not fit; those that do are listed singly.
        for (const QChar c : PlateRule::letters()) {
            if (fits(c))
                parts << QString(c);
        }
    }
    if (all(PlateRule::digits()))
        parts << QStringLiteral("数字");
    if (all(PlateRule::lastCharacters()))
        parts << PlateRule::lastCharacters();
    if (parts.isEmpty())
        return QString();
    // The last part is joined with "或", the others with "、": after "京A1234" this gives
    // "字母、数字或挂学警港澳".
    const QString last = parts.takeLast();
    return parts.isEmpty() ? last : parts.join(QStringLiteral("、")) + QStringLiteral("或") + last;
}
} // namespace

PlateRule::PlateRule(QObject *parent)
    : QValidator(parent)
{ }

PlateRule::Fit PlateRule::fit(const QString &text)
{
    if (text.isEmpty())
        return Fit::Beginning;
    if (text.size() > MaxLength)
        return Fit::Refused;
    // A complete match wins over a partial one: "京A12345" is Complete although a D could still
    // follow. "京A" only runs out of text and is a Beginning.
    const QRegularExpressionMatch match =
        plates().match(text, 0, QRegularExpression::PartialPreferCompleteMatch);
    if (match.hasMatch())
        return Fit::Complete;
    return match.hasPartialMatch() ? Fit::Beginning : Fit::Refused;
}

QString PlateRule::refusal(const QString &text)
{
    if (fit(text) != Fit::Refused)
        return QString();
    // Counts the longest prefix that still fits. The whole text is refused, so the loop stops
    // before its end and text.at(fitting) below is valid. For "京1" it stops at 1, and the message
    // becomes "第2位只能是字母".
    int fitting = 0;
    while (fitting < text.size() && fit(text.left(fitting + 1)) != Fit::Refused)
        ++fitting;
    if (fitting >= MaxLength)
        return QStringLiteral("车牌号最多%1位").arg(MaxLength);
    const QString hidden = unseen(text.at(fitting));
    if (!hidden.isEmpty())
        return QStringLiteral("第%1位不能是%2").arg(fitting + 1).arg(hidden);
    const QString allowed = allowedAfter(text.left(fitting), text.at(fitting));
    // Nothing may follow when the prefix is already a full plate of a shorter kind: "京A1B2345"
    // stops after seven characters, as neither new-energy pattern allows its third and fourth.
    if (allowed.isEmpty())
        return QStringLiteral("该车牌号只有%1位").arg(fitting);
    return QStringLiteral("第%1位只能是%2").arg(fitting + 1).arg(allowed);
}

const QString &PlateRule::provinces()
{
    // PlateKeyboard labels its keys by index into this text, so the order here is the order of the
    // keys, and at most 40 fit its upper rows.
    static const QString text =
        QStringLiteral("京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼使领");
    return text;
}

const QString &PlateRule::letters()
{
    // Likewise the keyboard's order; more than 28 characters would run into its editing keys.
    static const QString text = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return text;
}

const QString &PlateRule::digits()
{
    static const QString text = QStringLiteral("1234567890");
    return text;
}

const QString &PlateRule::lastCharacters()
{
    // Accepted only in the seventh place of an ordinary plate.
    static const QString text = QStringLiteral("挂学警港澳");
    return text;
}

QValidator::State PlateRule::validate(QString &input, int &) const
{
    // Never Invalid: the field keeps every keystroke and paste as typed, and says why it cannot be bound.
    return fit(input) == Fit::Complete ? Acceptable : Intermediate;
}
