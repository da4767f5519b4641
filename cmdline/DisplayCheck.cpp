#include "DisplayCheck.h"

#include <QList>
#include <QtGlobal>

bool DisplayCheck::missing(
    const QByteArray &platform, const QByteArray &display, const QByteArray &waylandDisplay)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    if (!display.isEmpty() || !waylandDisplay.isEmpty())
        return false;
    // A list ("wayland;xcb") is tried in order; any plug-in that needs no display rescues the start.
    const QList<QByteArray> names =
        platform.trimmed().isEmpty() ? QList<QByteArray> {QByteArrayLiteral("xcb")} : platform.split(';');
    for (QByteArray name : names) {
        name = name.trimmed();
        // "-platform xcb:option=value" and QT_QPA_PLATFORM=xcb:... carry options after a colon.
        const int colon = name.indexOf(':');
        if (colon >= 0)
            name.truncate(colon);
        if (name != "xcb" && !name.startsWith("wayland"))
            return false;
    }
    return true;
#else
    Q_UNUSED(platform)
    Q_UNUSED(display)
    Q_UNUSED(waylandDisplay)
    return false;
#endif
}

bool DisplayCheck::missing()
{
    return missing(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
}

QString DisplayCheck::message(const QString &program)
{
    return program
        + QStringLiteral(": no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                         "start it in a graphical session");
}
