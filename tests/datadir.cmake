# Where the station keeps KV_DATA and its logs: the rule (stationpaths) and the real program (datadir).
station_add_test(stationpaths SOURCES tst_stationpaths.cpp LIBS applog tagbinder_core)
station_add_test(datadir SOURCES tst_datadir.cpp LIBS vidstation_core station_ptypair stationsim_core TIMEOUT 240)
add_dependencies(tst_datadir vidstation stationdb)
