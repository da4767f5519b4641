#ifndef SPLITTEST_H
#define SPLITTEST_H

#include <QByteArray>
#include <QList>
#include <QTest>

// Long test functions run as ctest entries of their own beside the rest (station_add_test's SPLIT in
// tests/CMakeLists.txt); the executable's main entry names them in STATION_TEST_ELSEWHERE and skips
// them. Call it from init().
inline bool runsElsewhere()
{
    const QList<QByteArray> names = qgetenv("STATION_TEST_ELSEWHERE").split(',');
    return names.contains(QByteArray(QTest::currentTestFunction()));
}

#define SKIP_IF_RUN_ELSEWHERE()                                                                              \
    do {                                                                                                     \
        if (runsElsewhere())                                                                                 \
            QSKIP("runs as a ctest entry of its own");                                                       \
    } while (false)

#endif // SPLITTEST_H
