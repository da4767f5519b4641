/*
 * Keeps one key per process in a function-local static, constructed on first use; setting it
 * replaces the previous value.
 */
#include "SignKey.h"

#include "SignKeyForm.h"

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
    return SignKeyForm::isValid(key);
}
