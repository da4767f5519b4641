station_add_test(comchange SOURCES tst_comchange.cpp LIBS comchange util)
