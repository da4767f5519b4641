# Coordinator, main window, login dialog and the process entry of the station.
target_sources(vidstation_core PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/PingProbe.h
  ${CMAKE_CURRENT_SOURCE_DIR}/PingProbe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ReaderPortList.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ReaderPortList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/OutboxSender.h
  ${CMAKE_CURRENT_SOURCE_DIR}/OutboxSender.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Bridge.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Bridge.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MainWindow.h
  ${CMAKE_CURRENT_SOURCE_DIR}/MainWindow.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MainWindow.ui
  ${CMAKE_CURRENT_SOURCE_DIR}/LoginDlg.h
  ${CMAKE_CURRENT_SOURCE_DIR}/LoginDlg.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LoginDlg.ui
  ${CMAKE_CURRENT_SOURCE_DIR}/qmain.h
  ${CMAKE_CURRENT_SOURCE_DIR}/qmain.cpp)
target_link_libraries(vidstation_core PUBLIC
  applog sqliteassistant tcpsockethelper readepc Qt5::SerialPort Qt5::Network)

add_executable(vidstation ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(vidstation PRIVATE station_common_cfg vidstation_core)
