#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

// Shared by the fuzz targets: the parsers write debug lines, which would only slow the run down; a
// broken promise ends the run with the reason, so that libFuzzer keeps the input that caused it.

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void quiet()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

[[noreturn]] inline void broken(const QString &why)
{
    std::fprintf(stderr, "fuzz: %s\n", why.toLocal8Bit().constData());
    std::abort();
}

inline void expect(bool promise, const QString &why)
{
    if (!promise)
        broken(why);
}

} // namespace fuzz

#endif // FUZZSUPPORT_H
