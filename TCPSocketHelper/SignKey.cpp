/*
 * Holds one signing key for the whole process, empty until set() stores one, and tests whether a
 * candidate is exactly six ASCII digits.
 */
#include "SignKey.h"

namespace {
QByteArray &storage()
{
    static QByteArray key;
    return key;
}
} // namespace

void SignKey::set(const QByteArray &key)
{
    storage() = key;
}

QByteArray SignKey::value()
{
    return storage();
}

bool SignKey::isSet()
{
    return !storage().isEmpty();
}

bool SignKey::isValid(const QByteArray &key)
{
    if (key.size() != 6)
        return false;
    for (char c : key) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}
