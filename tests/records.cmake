station_add_test(records SOURCES tst_records.cpp dbtestutil.h LIBS sqliteassistant Qt5::Widgets TIMEOUT 300)
