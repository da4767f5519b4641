# The station program: its small platform layers, coordinator, windows and the real binary.
station_add_test(stationlayers SOURCES tst_stationlayers.cpp LIBS vidstation_core)
station_add_test(bridge SOURCES tst_bridge.cpp
  LIBS vidstation_core station_ptypair stationsim_core station_logcapture)
station_add_test(login SOURCES tst_login.cpp stationtestutil.h
  LIBS vidstation_core messageboxresponder station_ptypair station_logcapture)
station_add_test(mainwindow SOURCES tst_mainwindow.cpp stationtestutil.h
  LIBS vidstation_core messageboxresponder station_ptypair stationsim_core station_logcapture)
# The real binary: started by the test, so it must be built first.
station_add_test(stationprocess SOURCES tst_stationprocess.cpp
  LIBS vidstation_core station_ptypair stationsim_core TIMEOUT 180)
add_dependencies(tst_stationprocess vidstation stationdb)
