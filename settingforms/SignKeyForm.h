#ifndef SIGNKEYFORM_H
#define SIGNKEYFORM_H

#include <QByteArray>

// The form of the signing key shared with the server: what the settings' rules accept and what the
// link may sign with.
class SignKeyForm
{
public:
    // Six decimal digits, as the server expects.
    static bool isValid(const QByteArray &key);

private:
    SignKeyForm() = delete;
};

#endif // SIGNKEYFORM_H
