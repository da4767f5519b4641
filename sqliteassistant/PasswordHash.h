#ifndef PASSWORDHASH_H
#define PASSWORDHASH_H

#include <QString>

// Salted PBKDF2-HMAC-SHA256 in one text: "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
class PasswordHash
{
public:
    // The current guidance for PBKDF2-SHA256; a check takes about 0.6 s on the build machine, off the
    // GUI thread. Hashes of older stations (40,000) are still read and rewritten after a login.
    static constexpr int defaultIterations = 600000;
    // Stored texts outside this range are refused, so a crafted value cannot stall a check for long.
    static constexpr int minIterations = 10000;
    static constexpr int maxIterations = 2000000;
    // Passwords shorter than this (in characters) are refused by set-password.
    static constexpr int minPasswordLength = 8;
    static constexpr int saltBytes = 16;
    static constexpr int hashBytes = 32;

    static QString hash(const QString &password);
    static QString hash(const QString &password, int iterations);
    static bool verify(const QString &candidate, const QString &stored);
    // True for a text of the form above with sane parameters.
    static bool isHashText(const QString &stored);
    // The iterations of a stored hash; 0 when it is not one.
    static int iterationsOf(const QString &stored);
    // A stored hash made with fewer iterations than new ones get: rewrite it once the password is known.
    static bool needsRehash(const QString &stored);
    // Characters as a person counts them (a Chinese character is one).
    static int length(const QString &password);

private:
    PasswordHash() = delete;
};

#endif // PASSWORDHASH_H
