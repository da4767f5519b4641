# Installation rules and the Debian package (cpack -G DEB in the build folder).
include(GNUInstallDirs)

# The programs report the package's version (vidstation --version).
target_compile_definitions(vidstation_core PRIVATE STATION_VERSION="${PROJECT_VERSION}")
