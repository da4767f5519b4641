# Installation rules and the Debian package: "cpack -G DEB" in the build folder gives
# vidstation_<version>_amd64.deb. The package's own files are in packaging/.
include(GNUInstallDirs)

# The programs report the package's version (vidstation --version).
target_compile_definitions(vidstation_core PRIVATE STATION_VERSION="${PROJECT_VERSION}")

set(station_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(station_packaging_build ${CMAKE_BINARY_DIR}/packaging)
set(station_programs vidstation tagbinder stationdb stationsim porttest)

install(TARGETS ${station_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${station_packaging_dir}/vidstation.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${station_packaging_dir}/com.velmora.vidstation.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# A user unit, installed but not enabled (docs/install.md).
install(FILES ${station_packaging_dir}/vidstation.service DESTINATION lib/systemd/user)

# The icon, drawn by imagegen like the station's other pictures.
set(station_icon_sizes 48 64 128 256)
set(station_icon_files)
foreach(size ${station_icon_sizes})
  list(APPEND station_icon_files ${station_packaging_build}/icons/${size}x${size}/vidstation.png)
  install(FILES ${station_packaging_build}/icons/${size}x${size}/vidstation.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(OUTPUT ${station_icon_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:imagegen> --app-icon ${station_packaging_build}/icons
  DEPENDS imagegen
  COMMENT "Drawing the program icon"
  VERBATIM)

# Manual pages and the changelog, compressed the way Debian wants them (no name, no time stamp);
# without gzip the build leaves them out of the package.
find_program(STATION_GZIP gzip)
set(station_man_pages)
set(station_changelog)
if(STATION_GZIP)
  foreach(program ${station_programs})
    set(page ${station_packaging_build}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${station_packaging_build}/man
      COMMAND ${STATION_GZIP} -9nc ${station_packaging_dir}/man/${program}.1 > ${page}
      DEPENDS ${station_packaging_dir}/man/${program}.1
      VERBATIM)
    list(APPEND station_man_pages ${page})
  endforeach()
  install(FILES ${station_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(station_changelog ${station_packaging_build}/changelog.gz)
  add_custom_command(OUTPUT ${station_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${station_packaging_build}
    COMMAND ${STATION_GZIP} -9nc ${station_packaging_dir}/changelog > ${station_changelog}
    DEPENDS ${station_packaging_dir}/changelog
    VERBATIM)
else()
  message(STATUS "gzip not found: the manual pages and the changelog are left out of the installation")
endif()
add_custom_target(station_package_files ALL DEPENDS ${station_icon_files} ${station_man_pages} ${station_changelog})

set(station_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/vidstation)
install(FILES ${station_packaging_dir}/copyright ${station_changelog} DESTINATION ${station_doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/docs/install.md DESTINATION ${station_doc_dir})

# The package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vidstation)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora site systems")
set(CPACK_PACKAGE_CONTACT "Velmora site systems <maintainers@users.noreply.c-seed-09fdf9ee.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vehicle identification station of a mining site")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vidstation reads each vehicle's RFID card from a serial card reader, lets
the operator bind it to the plate number, keeps the pair in a local SQLite
file and sends it to the site server over a signed TCP link. The package
also holds tagbinder (a small binding tool), stationdb (prepares the
database file), stationsim (server and reader stand-ins) and porttest
(serial port list), and a systemd user unit that starts the station with
the kiosk session.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the SQLite driver plug-in, the ping program run at start and the
# font the station's texts are drawn with. The icon font is compiled into the program.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite, iputils-ping, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES /build /\\.git/)
include(CPack)
