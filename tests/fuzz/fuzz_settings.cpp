// The setting rules on any key and value: a value is refused exactly when it breaks the rule, and a
// secret's value is never repeated in a refusal or a fault line.
#include "SettingRules.h"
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
    if (size < 1 || size > 4096)
        return 0;
    const QStringList &keys = SettingRules::keys();
    const QString key = data[0] % (keys.size() + 1) < keys.size() ? keys.at(data[0] % (keys.size() + 1))
                                                                  : QStringLiteral("Bogus");
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const bool valid = SettingRules::isValid(key, value);
    const QString refusal = SettingRules::refusal(key, value);
    fuzz::expect(refusal.isEmpty() == valid, QStringLiteral("%1: refusal and rule disagree").arg(key));
    fuzz::expect(!SettingRules::rule(key).isEmpty(), QStringLiteral("%1 has no rule").arg(key));
    const auto faultsWith = [&key](const QString &stored) {
        bool connects = true;
        return SettingRules::faults(
            [&](const QString &asked, QString *) { return asked == key ? stored : QString(); }, &connects);
    };
    const QStringList faults = faultsWith(value);
    if (SettingRules::isSecret(key) && !valid && !value.isEmpty()) {
        // The same words as for any other wrong value: nothing of this one in them.
        const QString other = QStringLiteral("\x01");
        fuzz::expect(refusal == SettingRules::refusal(key, other),
            QStringLiteral("%1's value in its refusal").arg(key));
        fuzz::expect(faults == faultsWith(other), QStringLiteral("%1's value in a fault line").arg(key));
    }
    return 0;
}
