station_add_test(applog SOURCES tst_applog.cpp LIBS applog TIMEOUT 300)
# Release builds drop file, line and function from messages unless asked to keep them.
target_compile_definitions(tst_applog PRIVATE QT_MESSAGELOGCONTEXT)
