#ifndef STATIONSETUP_H
#define STATIONSETUP_H

#include "LinkTimings.h"
#include "StationCore.h"

#include <memory>

class SqliteAssistant;

namespace vidstation {

// The station core as the loaded settings describe it: the database worker on `database`'s file
// (none without one), the station code it registers with and whether the server's replies are
// checked for their signature. The process entry builds it once the settings are read and hands it
// to the login dialog, whose main window owns it; tests build theirs the same way.
std::unique_ptr<station::StationCore> buildStationCore(
    SqliteAssistant *database, const LinkTimings &timings = LinkTimings());

} // namespace vidstation

#endif // STATIONSETUP_H
