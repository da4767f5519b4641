# Coordinator, main window, login dialog and the process entry of the station.
target_sources(vidstation_core PRIVATE
  PingProbe.h PingProbe.cpp
  ReaderPortList.h ReaderPortList.cpp)
target_link_libraries(vidstation_core PUBLIC Qt5::SerialPort Qt5::Network)
