/*
 * Creates a station core and applies the global settings as they stand at the call.
 */
#include "StationSetup.h"

#include "StationCore.h"
#include "globalsettings.h"

namespace vidstation {

std::unique_ptr<station::StationCore> buildStationCore(SqliteAssistant *database, const LinkTimings &timings)
{
    auto core = std::make_unique<station::StationCore>(database, timings);
    // Characters outside Latin-1 do not survive this conversion intact.
    core->setStationCode(DataBase_StationCode.toLatin1());
    core->setReplySignatureChecked(DataBase_ReplySignatureChecked);
    return core;
}

} // namespace vidstation
