#ifndef PTYPAIR_H
#define PTYPAIR_H

#include "PtyLine.h"

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair in raw mode standing in for a serial card reader: the program under test
// opens slavePath(), the test writes the reader's bytes to the master. Closing the master is the
// reader being unplugged. The fixture keeps a slave descriptor of its own open, so bytes written
// before the program opens the port wait in the line's input queue.
class PtyPair
{
public:
    PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isOpen() const { return m_Line.isOpen(); }
    QString errorString() const { return m_Error; }
    QString slavePath() const { return m_Line.slavePath(); }

    // Writes all bytes to the master; false once the master is closed or on a write error.
    bool write(const QByteArray &bytes);
    void closeMaster();

    // Number of descriptors of this process, the fixture's own included, open on the slave.
    int slaveDescriptorsOpen() const;

private:
    PtyLine m_Line;
    QString m_Error;
};

#endif // PTYPAIR_H
