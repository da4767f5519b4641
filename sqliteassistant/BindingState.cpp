/*
 * Translates binding states to and from words by scanning one table, which pairs each known state
 * with its stored and its displayed word. Unknown has no row there: an unmatched word becomes
 * Unknown, and Unknown becomes an empty string, so a foreign word does not survive the round trip.
 */
#include "BindingState.h"

namespace db {

namespace {
struct Words
{
    BindingState state;
    const char *stored;
    const char16_t *office;
};

const Words kWords[] = {
    {BindingState::Pending, "pending", u"待发送"},
    {BindingState::Sent, "sent", u"已发送"},
    {BindingState::Refused, "refused", u"被拒绝"},
    {BindingState::Cleared, "cleared", u"已清除"},
};
} // namespace

BindingState bindingStateOf(const QString &stored)
{
    for (const Words &words : kWords) {
        // The comparison is case-sensitive: "Sent" gives Unknown.
        if (stored == QLatin1String(words.stored))
            return words.state;
    }
    return BindingState::Unknown;
}

QString storedWord(BindingState state)
{
    for (const Words &words : kWords) {
        if (words.state == state)
            return QString::fromLatin1(words.stored);
    }
    return QString();
}

QString officeWord(BindingState state)
{
    for (const Words &words : kWords) {
        if (words.state == state)
            return QString::fromUtf16(words.office);
    }
    return QString();
}

QString stationRefusalReason()
{
    return QStringLiteral("服务器拒绝");
}

} // namespace db
