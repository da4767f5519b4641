/*
 * Accepts exactly six ASCII digits, so an empty key fails.
 */
#include "SignKeyForm.h"

bool SignKeyForm::isValid(const QByteArray &key)
{
    if (key.size() != 6)
        return false;
    for (char c : key) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}
