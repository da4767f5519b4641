#ifndef STATIONOPTIONS_H
#define STATIONOPTIONS_H

#include <QString>
#include <QStringList>

// The station's command line, read before the application object exists, so that --help and
// --version need no display.
class StationOptions
{
public:
    static const char *const Program;

    // True when the station is to start; false when it is done, with *status its exit status (the
    // help or the version printed: 0; a usage error printed: ExitStatus::Usage).
    bool parse(const QStringList &arguments, int *status);

    // --data-dir DIR, with a leading "~/" taken as the user's home folder (a desktop entry's Exec
    // line has no shell to expand it); empty when not given.
    QString dataDir() const { return m_DataDir; }
    // --kiosk: started by the kiosk session rather than by a person.
    bool kiosk() const { return m_Kiosk; }

    static QString helpText();

private:
    QString m_DataDir;
    bool m_Kiosk = false;
};

#endif // STATIONOPTIONS_H
