#ifndef IPV4ADDRESS_H
#define IPV4ADDRESS_H

#include <QString>

// The dotted IPv4 address a technician types for the server. Each part is read as a decimal
// number, leading zeros included ("010.0.0.1" is 10.0.0.1), where the system's own parsers would
// read such a part as octal.
class IPv4Address
{
public:
    // Four parts of 0 to 255 (one to three digits each), for validators; not anchored.
    static const QString &pattern();
    // The whole text is such an address.
    static bool isComplete(const QString &text);
    // The address without leading zeros ("10.0.0.1"); empty when the text is not complete.
    static QString canonical(const QString &text);

private:
    IPv4Address() = delete;
};

#endif // IPV4ADDRESS_H
