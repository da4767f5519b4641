#include "SimReader.h"

#include <QTextStream>

int SimReader::run(const QStringList &)
{
    QTextStream(stderr) << "stationsim: not built yet\n";
    return 1;
}
