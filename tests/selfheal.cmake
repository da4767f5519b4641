# The real station program healing its server link; starts vidstation, stationdb and stationsim.
station_add_test(selfheal SOURCES tst_selfheal.cpp stationrun.h LIBS Qt5::Network TIMEOUT 180)
add_dependencies(tst_selfheal vidstation stationdb stationsim)
