# Answers the modal boxes of myHelper in GUI tests: link messageboxresponder, include "MessageBoxResponder.h".
add_library(messageboxresponder STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/support/MessageBoxResponder.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/MessageBoxResponder.cpp)
target_include_directories(messageboxresponder PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(messageboxresponder PUBLIC station_common_cfg vidstation_core Qt5::Widgets Qt5::Test)

station_add_test(kit SOURCES tst_kit.cpp LIBS vidstation_core messageboxresponder)
