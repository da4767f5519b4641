# Compile settings shared by every target of the project.
add_library(station_common_cfg INTERFACE)
target_compile_options(station_common_cfg INTERFACE -Wall -Wextra)
target_compile_definitions(station_common_cfg INTERFACE
  QT_USE_QSTRINGBUILDER
  QT_MESSAGELOGCONTEXT
  QT_DEPRECATED_WARNINGS
  QT_DISABLE_DEPRECATED_BEFORE=0x050F00)
if(STATION_WERROR)
  target_compile_options(station_common_cfg INTERFACE -Werror)
endif()
if(STATION_SANITIZE)
  target_compile_options(station_common_cfg INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(station_common_cfg INTERFACE -fsanitize=address,undefined)
endif()
