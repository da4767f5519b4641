add_executable(bench_frame ${CMAKE_CURRENT_LIST_DIR}/bench_frame.cpp)
target_link_libraries(bench_frame PRIVATE station_common_cfg tcpsockethelper Qt5::Core benchmark::benchmark)
