# Compile settings shared by every target of the project: each library and program links
# station_common_cfg (libraries PUBLIC, so that their users get the same settings).
#
# Production code is built without Qt's implicit conversions between char strings, QByteArray and
# QString. Test code is not: test targets set the property STATION_TEST_CODE (station_test_code()),
# and the conversions are judged per consuming target, so a test keeps them even when it links a
# production library.
add_library(station_common_cfg INTERFACE)

target_compile_definitions(station_common_cfg INTERFACE
  QT_USE_QSTRINGBUILDER
  QT_MESSAGELOGCONTEXT
  QT_DEPRECATED_WARNINGS
  QT_DISABLE_DEPRECATED_BEFORE=0x050F00)
set(station_production_code "$<NOT:$<BOOL:$<TARGET_PROPERTY:STATION_TEST_CODE>>>")
target_compile_definitions(station_common_cfg INTERFACE
  $<${station_production_code}:QT_NO_CAST_FROM_ASCII>
  $<${station_production_code}:QT_NO_CAST_TO_ASCII>
  $<${station_production_code}:QT_NO_CAST_FROM_BYTEARRAY>)

if(MSVC)
  # The sources hold Chinese literals in UTF-8 without a byte order mark.
  target_compile_options(station_common_cfg INTERFACE /utf-8 /W4 /permissive-)
  if(STATION_WERROR)
    target_compile_options(station_common_cfg INTERFACE /WX)
  endif()
  if(STATION_SANITIZE)
    # MSVC has AddressSanitizer only.
    target_compile_options(station_common_cfg INTERFACE /fsanitize=address)
  endif()
else()
  # GCC and Clang (MinGW included).
  target_compile_options(station_common_cfg INTERFACE -Wall -Wextra)
  if(STATION_WERROR)
    target_compile_options(station_common_cfg INTERFACE -Werror)
  endif()
  if(STATION_SANITIZE)
    target_compile_options(station_common_cfg INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(station_common_cfg INTERFACE -fsanitize=address,undefined)
  endif()
endif()

# Every program reports this version (--version, the first log line); it is set once, in project().
target_compile_definitions(station_common_cfg INTERFACE STATION_VERSION="${PROJECT_VERSION}")

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # Debian's hardening for every build: stack canaries, stack clash probes and control-flow
  # protection; relocations read-only after start-up, every symbol bound at load.
  target_compile_options(station_common_cfg INTERFACE
    -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  target_link_options(station_common_cfg INTERFACE LINKER:-z,relro,-z,now)
  # Checked string and memory functions need the optimiser; the Debug build (the sanitizer build
  # among them) has none, and the sanitizers check those calls themselves.
  if(NOT STATION_SANITIZE)
    target_compile_definitions(station_common_cfg INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
endif()

if(NOT MSVC)
  # No build path in the programs: file names in log lines and assertions are relative to the source
  # tree ("vidstation/qmain.cpp"), the debug information's to "." as in Debian's own builds
  # (-ffile-prefix-map=<tree>=. in one, but GCC would then let it override the macro rule). The
  # build folder may lie inside the source tree, so its rules come last and win there.
  foreach(tree ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    target_compile_options(station_common_cfg INTERFACE -fdebug-prefix-map=${tree}=. -fmacro-prefix-map=${tree}/=)
  endforeach()
endif()

# Marks test executables and test fixtures: they keep Qt's implicit string conversions.
function(station_test_code)
  set_target_properties(${ARGN} PROPERTIES STATION_TEST_CODE ON)
endfunction()

# Build-time tools run on the build machine. A cross build is given an imagegen built for the build
# machine (STATION_HOST_IMAGEGEN, as scripts/windows.sh does), or runs the target's own through
# CMAKE_CROSSCOMPILING_EMULATOR (wine, say). Custom commands use ${station_imagegen} and depend on
# ${station_imagegen_depends}.
set(STATION_HOST_IMAGEGEN "" CACHE FILEPATH "imagegen built for the build machine, for cross builds")
if(CMAKE_CROSSCOMPILING AND STATION_HOST_IMAGEGEN)
  set(station_imagegen ${STATION_HOST_IMAGEGEN})
  set(station_imagegen_depends ${STATION_HOST_IMAGEGEN})
elseif(CMAKE_CROSSCOMPILING)
  set(station_imagegen ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:imagegen>)
  set(station_imagegen_depends imagegen)
else()
  set(station_imagegen $<TARGET_FILE:imagegen>)
  set(station_imagegen_depends imagegen)
endif()
