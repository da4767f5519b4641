#ifndef PTYPAIR_H
#define PTYPAIR_H

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair in raw mode standing in for a serial card reader: the program under test
// opens slavePath(), the test writes the reader's bytes to the master. Closing the master is the
// reader being unplugged. The fixture keeps a slave descriptor of its own open, so bytes written
// before the program opens the port wait in the line's input queue. Link with `util`.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isOpen() const { return m_Master >= 0; }
    QString errorString() const { return m_Error; }
    QString slavePath() const { return m_SlavePath; }

    // Writes all bytes to the master; false once the master is closed or on a write error.
    bool write(const QByteArray &bytes);
    void closeMaster();

    // Number of descriptors of this process, the fixture's own included, open on the slave.
    int slaveDescriptorsOpen() const;

private:
    int m_Master = -1;
    int m_Slave = -1;
    QString m_SlavePath;
    QString m_Error;
};

#endif // PTYPAIR_H
