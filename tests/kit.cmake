station_add_test(kit SOURCES tst_kit.cpp LIBS vidstation_core messageboxresponder)
