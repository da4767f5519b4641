# JSON document.
list(APPEND TCPSOCKETHELPER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/JsonNode.h
  ${CMAKE_CURRENT_LIST_DIR}/JsonNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JsonObject.h
  ${CMAKE_CURRENT_LIST_DIR}/JsonObject.cpp)
# The sanitizers must see every release of a node as a free: no reuse of released nodes there.
if(STATION_SANITIZE)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/JsonNode.cpp APPEND PROPERTY COMPILE_DEFINITIONS KVJSON_NO_NODE_CACHE)
endif()
