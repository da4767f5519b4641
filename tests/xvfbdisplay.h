#ifndef XVFBDISPLAY_H
#define XVFBDISPLAY_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

// A virtual X display of a test's own, on the first free number, and the environment for a program
// to draw on it. Ends with the object.
class XvfbDisplay
{
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

    // One screen of `size` ("800x600") at 96 dpi; false when Xvfb did not come up in time.
    bool start(const QString &size, int timeoutMs = 20000)
    {
        m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -displayfd 1: Xvfb picks a free display and prints its number once it accepts clients.
        m_xvfb.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-dpi"), QStringLiteral("96"),
                QStringLiteral("-screen"), QStringLiteral("0"), size + QStringLiteral("x24")});
        if (!m_xvfb.waitForStarted(10000))
            return false;
        QByteArray number;
        const QDeadlineTimer deadline(timeoutMs);
        while (!number.contains('\n') && m_xvfb.waitForReadyRead(int(deadline.remainingTime())))
            number += m_xvfb.readAllStandardOutput();
        if (!number.contains('\n'))
            return false;
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return true;
    }

    ~XvfbDisplay()
    {
        if (m_xvfb.state() == QProcess::NotRunning)
            return;
        m_xvfb.terminate();
        m_xvfb.waitForFinished(10000);
    }

    QString display() const { return m_display; }

    // The system's environment with this display and Qt's X platform.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        // libxkbcommon-x11 hands strndup a buffer without a terminating zero, which ASan's strict string
        // checks report although strndup reads no further than its length; later options win.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        return env;
    }

private:
    QProcess m_xvfb;
    QString m_display;
};

#endif // XVFBDISPLAY_H
