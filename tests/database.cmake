station_add_test(database SOURCES tst_database.cpp dbtestutil.h LIBS sqliteassistant applog TIMEOUT 300)
