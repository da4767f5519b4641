# The real station program with a reader that goes away and comes back.
station_add_test(readerprocess SOURCES tst_readerprocess.cpp LIBS Qt5::Core TIMEOUT 120)
add_dependencies(tst_readerprocess vidstation stationdb stationsim)
