station_add_test(reader SOURCES tst_reader.cpp LIBS readepc station_ptypair station_logcapture)
