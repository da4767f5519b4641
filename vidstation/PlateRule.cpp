/*
 * Judges how close a text is to a plate number with one expression, built on first use from the
 * character sets below. fit() turns the match into three outcomes, validate() translates these for
 * the line edit and keeps a refused text, and refusal() runs fit() on growing prefixes to find the
 * place it names.
 */
#include "PlateRule.h"

#include <QRegularExpression>

namespace {
// Small new-energy plates carry one of these in their third place.
const QString kNewEnergySmall = QStringLiteral("DABCEFGHJK");
const QString kNewEnergyLarge = QStringLiteral("DF");

QString charClass(const QString &characters)
{
    return QLatin1Char('[') + QRegularExpression::escape(characters) + QLatin1Char(']');
}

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

QString kindOf(QChar c)
{
    // Line ends come first because isSpace() is true for them too and would call them a space; a
    // tab does end up there.
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
        return QStringLiteral("换行");
    if (c.isSpace())
        return QStringLiteral("空格");
    if (c.isLower())
        return QStringLiteral("小写字母");
    if (c.isDigit())
        return QStringLiteral("数字");
    if (c.unicode() >= 'A' && c.unicode() <= 'Z')
        return QStringLiteral("字母");
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
        return QStringLiteral("控制字符");
    return QStringLiteral("“%1”").arg(c);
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
    // A partial match means the text ran out while a plate was still possible: 京A1 is Beginning,
    // 京1 is Refused. 京A12345 is Complete although a D could still follow, because a complete match
    // is preferred to a longer partial one.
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
    // Counts the leading characters that still fit: 京Aa stops at 2, so place 3 is named. The whole
    // text is already known to be refused, so the loop ends before its length and at(fitting)
    // below stays in range.
    int fitting = 0;
    while (fitting < text.size() && fit(text.left(fitting + 1)) != Fit::Refused)
        ++fitting;
    if (fitting >= MaxLength)
        return QStringLiteral("车牌号最多%1位").arg(MaxLength);
    return QStringLiteral("第%1位不能是%2").arg(fitting + 1).arg(kindOf(text.at(fitting)));
}

const QString &PlateRule::provinces()
{
    static const QString text =
        QStringLiteral("京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼使领");
    return text;
}

const QString &PlateRule::letters()
{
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
    static const QString text = QStringLiteral("挂学警港澳");
    return text;
}

QValidator::State PlateRule::validate(QString &input, int &) const
{
    switch (fit(input)) {
    case Fit::Complete: return Acceptable;
    case Fit::Beginning: return Intermediate;
    case Fit::Refused: break;
    }
    // Kept until the next refusal; accepted input does not clear it.
    m_lastRefused = input;
    return Invalid;
}
