#ifndef PASSWORDHASH_H
#define PASSWORDHASH_H

#include <QString>

// Salted PBKDF2-HMAC-SHA256 in one text: "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
class PasswordHash
{
public:
    // About 80 ms per check on the build machine's release build.
    static constexpr int defaultIterations = 40000;
    // Stored texts outside this range are refused, so a crafted value cannot stall a check.
    static constexpr int minIterations = 10000;
    static constexpr int maxIterations = 200000;
    static constexpr int saltBytes = 16;
    static constexpr int hashBytes = 32;

    static QString hash(const QString &password);
    static QString hash(const QString &password, int iterations);
    static bool verify(const QString &candidate, const QString &stored);
    // True for a text of the form above with sane parameters.
    static bool isHashText(const QString &stored);

private:
    PasswordHash() = delete;
};

#endif // PASSWORDHASH_H
