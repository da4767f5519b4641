# Faults met on sites, against the real programs: a stop by the system, a spoilt database file.
station_add_test(faultprocess SOURCES tst_faultprocess.cpp brokendatabase.h
  LIBS sqliteassistant station_ptypair stationsim_core TIMEOUT 240)
add_dependencies(tst_faultprocess vidstation stationdb)
