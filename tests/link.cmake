station_add_test(link SOURCES tst_link.cpp LIBS tcpsockethelper stationsim_core)
