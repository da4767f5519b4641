# The outbox drain in the station's window against stationsim server (a plain program, not a gbench one).
add_executable(bench_outbox ${CMAKE_CURRENT_LIST_DIR}/bench_outbox.cpp)
target_link_libraries(bench_outbox PRIVATE station_common_cfg vidstation_core Qt5::Test)
add_dependencies(bench_outbox stationsim)
