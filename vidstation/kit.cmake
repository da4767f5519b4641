# Window kit: message box, icon helper, colour themes and the resource collection "image".
# Programs that link vidstation_core call Q_INIT_RESOURCE(image) once after creating the application.
target_sources(vidstation_core PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/frmMessageBox.h
  ${CMAKE_CURRENT_SOURCE_DIR}/frmMessageBox.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/frmMessageBox.ui
  ${CMAKE_CURRENT_SOURCE_DIR}/IconHelper.h
  ${CMAKE_CURRENT_SOURCE_DIR}/IconHelper.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/myhelper.h
  ${CMAKE_CURRENT_SOURCE_DIR}/myhelper.cpp)

# Everything the collection holds is gathered in one build folder beside a copy of image.qrc.
set(kit_image_dir ${CMAKE_CURRENT_BINARY_DIR}/image)
file(MAKE_DIRECTORY ${kit_image_dir})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/image/image.qrc ${kit_image_dir}/image.qrc COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/image/Login_Dialog.qss ${kit_image_dir}/Login_Dialog.qss COPYONLY)

# The icon font comes from Debian's fonts-font-awesome (scripts/setup.sh installs it).
find_file(KIT_FONTAWESOME_TTF fontawesome-webfont.ttf
  PATHS /usr/share/fonts-font-awesome/fonts /usr/share/fonts/truetype/font-awesome
  NO_DEFAULT_PATH)
if(NOT KIT_FONTAWESOME_TTF)
  message(FATAL_ERROR "fontawesome-webfont.ttf not found: install the Debian package fonts-font-awesome")
endif()
configure_file(${KIT_FONTAWESOME_TTF} ${kit_image_dir}/fontawesome-webfont.ttf COPYONLY)

# The four colour themes: one rule set (theme.css.in), five colours each.
#            theme  primary  primary-end accent   accent-end menu-selected-text
set(kit_themes
  "blue,#1B89CA,#1077B5,#5CACEE,#4F94CD,#FFFFFF"
  "black,#4D4D4D,#292929,#636363,#575757,#F0F0F0"
  "gray,#454648,#7A7A7A,#B8B8B8,#D6D6D6,#F0F0F0"
  "navy,#0F7DBE,#1582C3,#50A3F0,#489CEA,#F0F0F0")
set(LIGHT "#F0F0F0")
foreach(theme_row IN LISTS kit_themes)
  string(REPLACE "," ";" theme_row "${theme_row}")
  list(GET theme_row 0 theme)
  list(GET theme_row 1 PRIMARY)
  list(GET theme_row 2 PRIMARY_END)
  list(GET theme_row 3 ACCENT)
  list(GET theme_row 4 ACCENT_END)
  list(GET theme_row 5 MENU_SELECTED_TEXT)
  set(PRIMARY_GRADIENT "qlineargradient(spread:pad,x1:0,y1:0,x2:0,y2:1,stop:0 ${PRIMARY},stop:1 ${PRIMARY_END})")
  set(ACCENT_GRADIENT "qlineargradient(spread:pad,x1:0,y1:0,x2:0,y2:1,stop:0 ${ACCENT},stop:1 ${ACCENT_END})")
  set(PRIMARY_KNOB "qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,stop:0.6 ${LIGHT},stop:0.778409 ${PRIMARY})")
  set(ACCENT_KNOB "qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,stop:0.6 ${LIGHT},stop:0.778409 ${ACCENT})")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/image/theme.css.in ${kit_image_dir}/${theme}.css
    @ONLY NEWLINE_STYLE CRLF)
endforeach()

# The pictures are drawn by tools/imagegen during the build.
set(kit_pictures
  info.png question.png error.png korvel_icon.png
  Min_0.png Min_1.png Close_0.png Close_1.png
  checkbox_unchecked.png checkbox_checked.png radio_normal.png radio_selected.png
  array_down.png add-line_vertical.png sub-line_vertical.png add-line_horizontal.png sub-line_horizontal.png)
list(TRANSFORM kit_pictures PREPEND ${kit_image_dir}/ OUTPUT_VARIABLE kit_picture_files)
add_custom_command(OUTPUT ${kit_picture_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:imagegen> ${kit_image_dir}
  DEPENDS imagegen
  COMMENT "Drawing the station's pictures"
  VERBATIM)

qt5_add_resources(kit_image_rcc ${kit_image_dir}/image.qrc)
target_sources(vidstation_core PRIVATE ${kit_image_rcc})
