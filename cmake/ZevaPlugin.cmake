# Each plug-in compiles its own copy of the shared label and driver code, so
# that two plug-ins loaded into one host process never share state or code.
set(ZEVA_COMMON_SOURCES
  ${PROJECT_SOURCE_DIR}/common/label/clabelvariable.cpp
  ${PROJECT_SOURCE_DIR}/common/driver/cmdlink.cpp
  ${PROJECT_SOURCE_DIR}/common/driver/framebytes.cpp
  ${PROJECT_SOURCE_DIR}/common/driver/byteimage.cpp
  ${PROJECT_SOURCE_DIR}/common/driver/addressmodel.cpp
)

# zeva_plugin(<name> ENTRY <file> SOURCES <files...> [UNSIGNED_CHAR])
#   <name>_objs  object library with everything, for the plug-in and its tests
#   <name>       the loadable plug-in file <name>.so, exporting getSharedLibrary only
function(zeva_plugin name)
  cmake_parse_arguments(ARG "UNSIGNED_CHAR" "ENTRY" "SOURCES" ${ARGN})
  add_library(${name}_objs OBJECT ${ZEVA_COMMON_SOURCES} ${ARG_SOURCES})
  target_include_directories(${name}_objs PUBLIC
    ${PROJECT_SOURCE_DIR}/common/label
    ${PROJECT_SOURCE_DIR}/common/driver
    ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_objs PUBLIC Qt5::Core Qt5::Network Qt5::SerialPort)
  set_target_properties(${name}_objs PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_UNSIGNED_CHAR)
    # The target CPU's plain char is unsigned; build it that way everywhere so
    # that the plug-in behaves here exactly as on its target.
    target_compile_options(${name}_objs PUBLIC -funsigned-char)
  endif()

  add_library(${name} SHARED ${ARG_ENTRY})
  target_link_libraries(${name} PRIVATE ${name}_objs)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin.map)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map -Wl,--no-undefined)

  # The host loader looks for plug-in files in <prefix>/lib/zeva. Each plug-in
  # is its own install component (LibZEVA_K -> k), packaged on its own.
  string(REGEX REPLACE "^LibZEVA_" "" component ${name})
  string(TOLOWER ${component} component)
  install(TARGETS ${name} LIBRARY DESTINATION lib/zeva COMPONENT ${component})
endfunction()
