#ifndef SIGNKEY_H
#define SIGNKEY_H

#include <QByteArray>

// The signing key of the station frames, shared with the server. Each program sets it once at
// start, before any packet record exists; every record copies it as its key when it is created.
// It is a secret: nothing may write it to the debug output, a log or the screen.
class SignKey
{
public:
    static void set(const QByteArray &key);
    static QByteArray value();
    static bool isSet();

    // Six decimal digits, as the server expects (SignKeyForm).
    static bool isValid(const QByteArray &key);

private:
    SignKey() = delete;
};

#endif // SIGNKEY_H
