# The Debian package: cpack on the built tree, lintian, and the unpacked programs run against the
# simulator (packaging/test-package.sh). Not under the sanitizers: the package holds release programs.
if(NOT STATION_SANITIZE)
  add_test(NAME package COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/test-package.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
endif()
