/*
 * Turns passwords into self-describing PBKDF2 texts and checks candidates against them. hash()
 * draws a fresh salt and writes the parameters beside the result; verify() reads them back through
 * parse() and derives again with the same values. The other checks on stored texts rest on the
 * same parse(), so they agree on what counts as a hash.
 */
#include "PasswordHash.h"

#include <QByteArray>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
const QChar kSeparator = QLatin1Char('$');

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, PasswordHash::hashBytes);
}

bool decodeBase64(const QString &text, QByteArray *out)
{
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error, so it is refused separately.
    if (!result || text.isEmpty())
        return false;
    *out = *result;
    return true;
}

struct Parsed
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// *parsed may be partly filled when this returns false.
bool parse(const QString &stored, Parsed *parsed)
{
    // A text made by hash() with 600000 iterations has 90 characters, well inside the limit.
    if (stored.size() > 256)
        return false;
    const QStringList parts = stored.split(kSeparator);
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    const QString &iter = parts.at(1);
    if (iter.isEmpty() || iter.size() > 7)
        return false;
    // toInt() would also take a sign. The limit of seven digits above keeps the value from
    // overflowing an int.
    for (QChar c : iter) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    parsed->iterations = iter.toInt();
    if (parsed->iterations < PasswordHash::minIterations || parsed->iterations > PasswordHash::maxIterations)
        return false;
    if (!decodeBase64(parts.at(2), &parsed->salt) || parsed->salt.size() < 8 || parsed->salt.size() > 64)
        return false;
    return decodeBase64(parts.at(3), &parsed->hash) && parsed->hash.size() == PasswordHash::hashBytes;
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over all bytes without an early exit, so the time taken does not
    // depend on where the first one lies.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

} // namespace

QString PasswordHash::hash(const QString &password)
{
    return hash(password, defaultIterations);
}

QString PasswordHash::hash(const QString &password, int iterations)
{
    // Clamped to the range parse() accepts, so that the text made here can be read back.
    iterations = qBound(minIterations, iterations, maxIterations);
    QByteArray salt(saltBytes, Qt::Uninitialized);
    // Filled as 32-bit words, 16 / 4 = 4 of them: saltBytes has to stay a multiple of 4, or its
    // tail would remain uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), saltBytes / 4);
    return kScheme % kSeparator % QString::number(iterations) % kSeparator
        % QString::fromLatin1(salt.toBase64()) % kSeparator
        % QString::fromLatin1(derive(password, salt, iterations).toBase64());
}

bool PasswordHash::verify(const QString &candidate, const QString &stored)
{
    Parsed parsed;
    if (!parse(stored, &parsed))
        return false;
    return equalInConstantTime(derive(candidate, parsed.salt, parsed.iterations), parsed.hash);
}

bool PasswordHash::isHashText(const QString &stored)
{
    Parsed parsed;
    return parse(stored, &parsed);
}

int PasswordHash::iterationsOf(const QString &stored)
{
    Parsed parsed;
    return parse(stored, &parsed) ? parsed.iterations : 0;
}

bool PasswordHash::needsRehash(const QString &stored)
{
    // A text that is no hash gives 0 and so false; 40000 iterations give true, 600000 false.
    const int iterations = iterationsOf(stored);
    return iterations > 0 && iterations < defaultIterations;
}

int PasswordHash::length(const QString &password)
{
    // Counts code points: a character that takes two QChars counts once, where size() would say 2.
    return password.toUcs4().size();
}
