station_add_test(frame SOURCES tst_frame.cpp LIBS tcpsockethelper station_logcapture)
