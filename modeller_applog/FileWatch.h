#ifndef FILEWATCH_H
#define FILEWATCH_H

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;

// Looks every `intervalMs` whether the file at a name is still the one it first saw there, and
// emits replaced() once when it is gone or another file stands there; rearm() takes the file that
// is there now. While nothing stood there yet, the first file to appear is taken, not reported.
class FileWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultIntervalMs = 500;

    explicit FileWatch(const QString &path, int intervalMs = DefaultIntervalMs, QObject *parent = nullptr);

    QString path() const { return m_path; }
    void rearm();
    // Looks at once (the timer does the same).
    void check();

signals:
    void replaced();

private:
    QString m_path;
    QByteArray m_seen;
    bool m_told = false;
    QTimer *m_timer;
};

#endif // FILEWATCH_H
