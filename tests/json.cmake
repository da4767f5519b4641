station_add_test(json SOURCES tst_json.cpp LIBS tcpsockethelper)
station_add_test(jsonfuzz SOURCES tst_jsonfuzz.cpp LIBS tcpsockethelper)
