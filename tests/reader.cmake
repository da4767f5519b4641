# Pseudo-terminal fixture for every test that needs a card reader on a serial line.
add_library(station_ptypair STATIC ${CMAKE_CURRENT_LIST_DIR}/support/PtyPair.h ${CMAKE_CURRENT_LIST_DIR}/support/PtyPair.cpp)
target_include_directories(station_ptypair PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(station_ptypair PUBLIC station_common_cfg Qt5::Core util)

station_add_test(reader SOURCES tst_reader.cpp LIBS readepc station_ptypair)
