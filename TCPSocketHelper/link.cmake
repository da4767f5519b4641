# Packet records, frames, reply reading and the server connection.
list(APPEND TCPSOCKETHELPER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PacketRegister.h
  ${CMAKE_CURRENT_LIST_DIR}/PacketHeartBeat.h
  ${CMAKE_CURRENT_LIST_DIR}/PacketBinding.h
  ${CMAKE_CURRENT_LIST_DIR}/StationFrame.h
  ${CMAKE_CURRENT_LIST_DIR}/StationFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameAssembler.h
  ${CMAKE_CURRENT_LIST_DIR}/FrameAssembler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPv4Address.h
  ${CMAKE_CURRENT_LIST_DIR}/IPv4Address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TCPSocketHelper.h
  ${CMAKE_CURRENT_LIST_DIR}/TCPSocketHelper.cpp)
