station_add_test(applog SOURCES tst_applog.cpp LIBS applog TIMEOUT 300)
