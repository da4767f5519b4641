# The station's reachability test of its server: answer rules and the asynchronous program run.
station_add_test(pingprobe SOURCES tst_pingprobe.cpp LIBS vidstation_core)
