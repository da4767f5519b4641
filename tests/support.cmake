# Fixtures that several test areas share; each is a small library under tests/support.

# Messages of every thread, for checks on what was logged.
add_library(station_logcapture STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/LogCapture.h ${CMAKE_CURRENT_LIST_DIR}/support/LogCapture.cpp)
target_include_directories(station_logcapture PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(station_logcapture PUBLIC station_common_cfg Qt5::Core)

# A pseudo-terminal pair for every test that needs a card reader on a serial line.
add_library(station_ptypair STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/PtyPair.h ${CMAKE_CURRENT_LIST_DIR}/support/PtyPair.cpp)
target_include_directories(station_ptypair PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(station_ptypair PUBLIC station_common_cfg Qt5::Core ptyline)

# Answers the modal boxes of myHelper in GUI tests.
add_library(messageboxresponder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/MessageBoxResponder.h
  ${CMAKE_CURRENT_LIST_DIR}/support/MessageBoxResponder.cpp)
target_include_directories(messageboxresponder PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(messageboxresponder PUBLIC station_common_cfg vidstation_core Qt5::Widgets Qt5::Test)
