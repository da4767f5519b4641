# Installation rules and the Debian package: "cpack -G DEB" in the build folder gives
# vidstation_<version>_amd64.deb. The package's own files are in packaging/.
include(GNUInstallDirs)

set(station_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(station_packaging_build ${CMAKE_BINARY_DIR}/packaging)
set(station_programs vidstation tagbinder stationdb stationsim porttest)

# One version: project() names it, and the changelog's top entry, the metainfo release and the
# manual pages get it from there (the programs through STATION_VERSION, cmake/StationCommon.cmake).
# The release date is the one in the changelog's top entry.
file(STRINGS ${station_packaging_dir}/changelog.in station_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT station_changelog_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog.in: the top entry has no trailer line with a date")
endif()
set(station_day ${CMAKE_MATCH_1})
set(station_month ${CMAKE_MATCH_2})
set(station_year ${CMAKE_MATCH_3})
set(station_month_names Jan January Feb February Mar March Apr April May May Jun June Jul July Aug August
  Sep September Oct October Nov November Dec December)
list(FIND station_month_names ${station_month} station_month_index)
math(EXPR station_month_number "${station_month_index} / 2 + 1")
math(EXPR station_month_index "${station_month_index} + 1")
list(GET station_month_names ${station_month_index} station_month_name)
if(station_day LESS 10)
  set(station_day 0${station_day})
endif()
if(station_month_number LESS 10)
  set(station_month_number 0${station_month_number})
endif()
set(STATION_RELEASE_DAY ${station_year}-${station_month_number}-${station_day})
set(STATION_RELEASE_MONTH "${station_month_name} ${station_year}")

configure_file(${station_packaging_dir}/changelog.in ${station_packaging_build}/changelog @ONLY)
configure_file(${station_packaging_dir}/com.velmora.vidstation.metainfo.xml.in
  ${station_packaging_build}/com.velmora.vidstation.metainfo.xml @ONLY)
foreach(program ${station_programs})
  configure_file(${station_packaging_dir}/man/${program}.1.in ${station_packaging_build}/man/${program}.1 @ONLY)
endforeach()

install(TARGETS ${station_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The toolchain's notes and the compiler's name and version are of no use in an installed program.
find_program(STATION_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
if(STATION_OBJCOPY)
  foreach(program ${station_programs})
    install(CODE "execute_process(COMMAND \"${STATION_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endif()

install(FILES ${station_packaging_dir}/vidstation.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${station_packaging_build}/com.velmora.vidstation.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# A user unit, installed but not enabled, and the autostart entry that starts the station (through
# the unit where the user has a systemd manager) for the users who asked for it (docs/install.md).
install(FILES ${station_packaging_dir}/vidstation.service DESTINATION lib/systemd/user)
install(FILES ${station_packaging_dir}/vidstation-kiosk.desktop DESTINATION /etc/xdg/autostart)
install(PROGRAMS ${station_packaging_dir}/vidstation-kiosk DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vidstation)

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
          ${station_imagegen} --app-icon ${station_packaging_build}/icons
  DEPENDS ${station_imagegen_depends}
  COMMENT "Drawing the program icon"
  VERBATIM)

# Manual pages and the changelog, compressed the way Debian wants them (no name, no time stamp);
# without gzip the build leaves them out of the package.
find_program(STATION_GZIP gzip)
set(station_man_pages)
set(station_changelog)
set(station_install_guide)
if(STATION_GZIP)
  foreach(program ${station_programs})
    set(page ${station_packaging_build}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${station_packaging_build}/man
      COMMAND ${STATION_GZIP} -9nc ${station_packaging_build}/man/${program}.1 > ${page}
      DEPENDS ${station_packaging_build}/man/${program}.1
      VERBATIM)
    list(APPEND station_man_pages ${page})
  endforeach()
  install(FILES ${station_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(station_changelog ${station_packaging_build}/changelog.gz)
  add_custom_command(OUTPUT ${station_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${station_packaging_build}
    COMMAND ${STATION_GZIP} -9nc ${station_packaging_build}/changelog > ${station_changelog}
    DEPENDS ${station_packaging_build}/changelog
    VERBATIM)
  # The installation guide, compressed like the changelog (it is larger than Debian leaves plain).
  set(station_install_guide ${station_packaging_build}/install.md.gz)
  add_custom_command(OUTPUT ${station_install_guide}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${station_packaging_build}
    COMMAND ${STATION_GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/install.md > ${station_install_guide}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/install.md
    VERBATIM)
else()
  message(STATUS "gzip not found: the manual pages, the changelog and the guide are left out of the installation")
endif()
add_custom_target(station_package_files ALL
  DEPENDS ${station_icon_files} ${station_man_pages} ${station_changelog} ${station_install_guide})

set(station_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/vidstation)
install(FILES ${station_packaging_dir}/copyright ${station_changelog} ${station_install_guide}
  DESTINATION ${station_doc_dir})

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
(serial port list), and a systemd user unit and an autostart entry that
start the station with the kiosk session.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the SQLite driver plug-in, the ping program run at start and the
# font the station's texts are drawn with. The icon font is compiled into the program.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite, iputils-ping, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The autostart entry in /etc is the administrator's to change.
# No maintainer script: the kernel setting that earlier packages shipped in /usr/lib/sysctl.d is
# gone from this one, so dpkg removes the file at the upgrade (docs/install.md).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${station_packaging_dir}/conffiles)
# Regular expressions; "[.]" rather than an escaped dot, which CPack's own configuration file would
# read as an invalid escape sequence.
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/[.]git/")
include(CPack)
