station_add_test(stationdb SOURCES tst_stationdb.cpp dbtestutil.h LIBS sqliteassistant TIMEOUT 300)
# The test starts the real program.
add_dependencies(tst_stationdb stationdb)
