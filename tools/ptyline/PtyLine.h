#ifndef PTYLINE_H
#define PTYLINE_H

#include <QString>

// A pseudo-terminal in raw mode at 57600 baud standing in for a serial card reader: the program
// under test opens slavePath() as its port, the bytes written to master() are the reader's. The
// slave end stays open here too, so the line keeps its settings and never hangs up while that
// program closes and reopens the port. Both ends are closed on exec.
class PtyLine
{
public:
    PtyLine();
    ~PtyLine();
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    bool isOpen() const { return m_Master >= 0; }
    int master() const { return m_Master; }
    QString slavePath() const { return m_SlavePath; }
    // Why the line could not be opened; empty when it was.
    QString errorString() const { return m_Error; }

    // The reader being unplugged.
    void closeMaster();

private:
    int m_Master = -1;
    int m_Slave = -1;
    QString m_SlavePath;
    QString m_Error;
};

#endif // PTYLINE_H
