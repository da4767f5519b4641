station_add_test(json SOURCES tst_json.cpp LIBS tcpsockethelper)
