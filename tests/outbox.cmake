# Every binding reaches the server: the outbox sender in the window, and the real program killed on the way.
station_add_test(outbox SOURCES tst_outbox.cpp stationrun.h stationtestutil.h dbtestutil.h
  LIBS vidstation_core messageboxresponder station_ptypair stationsim_core station_logcapture TIMEOUT 300)
add_dependencies(tst_outbox vidstation stationdb stationsim)
