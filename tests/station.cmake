# The station program: its small platform layers, coordinator, windows and the real binary.
station_add_test(stationlayers SOURCES tst_stationlayers.cpp LIBS vidstation_core)
