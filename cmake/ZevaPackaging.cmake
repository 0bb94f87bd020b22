# Debian packages, one per deliverable, each built by its own CPack run:
#   zeva-driver-k     the K plug-in       (version of its identity text)
#   zeva-driver-ccm2  the CCM2 plug-in    (version of its identity text)
#   zeva-tools        the host tools      (the project version)
# `cmake --build <dir> --target packages` writes them to ZEVA_PACKAGE_OUTPUT_DIR.
# Which of them a build makes: ZEVA_PACKAGES, by default the K plug-in on ARM
# (its target) and the CCM2 plug-in and the tools elsewhere.

# The version of a plug-in is the one its identity text announces ("V1.0.2 ...").
function(zeva_plugin_version header out)
  file(STRINGS ${header} line REGEX "versionText = \"V[0-9]+\\.[0-9]+\\.[0-9]+")
  if(NOT line MATCHES "\"V([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "No version text in ${header}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(zeva_default_packages k)
else()
  set(zeva_default_packages ccm2 tools)
endif()
set(ZEVA_PACKAGES "${zeva_default_packages}" CACHE STRING
  "Packages this build makes (k, ccm2, tools)")
set(ZEVA_PACKAGE_OUTPUT_DIR "${PROJECT_BINARY_DIR}/packages" CACHE PATH
  "Where the packages target writes the .deb files")

if(NOT ZEVA_DEB_ARCHITECTURE)
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE ZEVA_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(zeva_pkg_k_name zeva-driver-k)
set(zeva_pkg_k_target LibZEVA_K)
set(zeva_pkg_k_summary "PLC driver plug-in for the K protocol (driver ZEVA_K)")
zeva_plugin_version(${PROJECT_SOURCE_DIR}/k/libzeva_k.h zeva_pkg_k_version)

set(zeva_pkg_ccm2_name zeva-driver-ccm2)
set(zeva_pkg_ccm2_target LibZEVA_CCM2)
set(zeva_pkg_ccm2_summary "PLC driver plug-in for the CCM2 protocol (driver ZEVA_CCM2)")
zeva_plugin_version(${PROJECT_SOURCE_DIR}/ccm2/libzeva_ccm2.h zeva_pkg_ccm2_version)

set(zeva_pkg_tools_name zeva-tools)
set(zeva_pkg_tools_target "")
set(zeva_pkg_tools_summary "Host tools for the ZEVA PLC driver plug-ins")
set(zeva_pkg_tools_version ${PROJECT_VERSION})
set(zeva_pkg_tools_section utils)
# The tools load plug-ins at run time; on x86-64 that is the CCM2 one.
set(zeva_pkg_tools_recommends zeva-driver-ccm2)

# Settings common to every package; the per-package files below include this
# one and add their name, version and install component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR "zeva_drivers")
set(CPACK_PACKAGE_CONTACT "zeva_drivers developers <zeva-drivers@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZEVA_DEB_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Run-time dependencies (libc, the Qt 5 libraries) from the files themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/_CPack")
# Not the usual CPackConfig.cmake: a single cpack run would give every package
# one version, so the generic `package` target is left out on purpose.
set(CPACK_OUTPUT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackZevaCommon.cmake")
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackZevaSource.cmake")
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps reads the foreign files with the cross tools and looks the
  # libraries up in the foreign architecture's packages.
  set(zeva_pkg_env ${CMAKE_COMMAND} -E env
    DEB_HOST_ARCH=${ZEVA_DEB_ARCHITECTURE}
    DEB_HOST_GNU_TYPE=${CMAKE_LIBRARY_ARCHITECTURE}
    OBJDUMP=${CMAKE_OBJDUMP})
endif()
include(CPack)

set(zeva_pkg_commands)
foreach(pkg ${ZEVA_PACKAGES})
  if(NOT DEFINED zeva_pkg_${pkg}_name)
    message(FATAL_ERROR "ZEVA_PACKAGES: unknown package '${pkg}' (k, ccm2, tools)")
  endif()
  if(zeva_pkg_${pkg}_target AND NOT TARGET ${zeva_pkg_${pkg}_target})
    message(STATUS "Package ${zeva_pkg_${pkg}_name}: ${zeva_pkg_${pkg}_target} is not built here")
    continue()
  endif()
  if(pkg STREQUAL "tools" AND NOT ZEVA_BUILD_TOOLS)
    continue()
  endif()
  set(config "${PROJECT_BINARY_DIR}/CPackConfig-${pkg}.cmake")
  file(WRITE ${config}
    "include(\"${CPACK_OUTPUT_CONFIG_FILE}\")\n"
    "set(CPACK_PACKAGE_NAME \"${zeva_pkg_${pkg}_name}\")\n"
    "set(CPACK_PACKAGE_VERSION \"${zeva_pkg_${pkg}_version}\")\n"
    "set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"${zeva_pkg_${pkg}_summary}\")\n"
    "set(CPACK_INSTALL_CMAKE_PROJECTS \"${PROJECT_BINARY_DIR};${PROJECT_NAME};${pkg};/\")\n"
    "set(CPACK_PACKAGE_DIRECTORY \"${PROJECT_BINARY_DIR}/_CPack/${pkg}\")\n"
    "set(CPACK_OUTPUT_FILE_PREFIX \"${ZEVA_PACKAGE_OUTPUT_DIR}\")\n")
  if(zeva_pkg_${pkg}_section)
    file(APPEND ${config} "set(CPACK_DEBIAN_PACKAGE_SECTION \"${zeva_pkg_${pkg}_section}\")\n")
  endif()
  if(zeva_pkg_${pkg}_recommends)
    file(APPEND ${config} "set(CPACK_DEBIAN_PACKAGE_RECOMMENDS \"${zeva_pkg_${pkg}_recommends}\")\n")
  endif()
  list(APPEND zeva_pkg_commands COMMAND ${zeva_pkg_env} ${CMAKE_CPACK_COMMAND} --config ${config})
endforeach()

if(zeva_pkg_commands)
  add_custom_target(packages
    ${zeva_pkg_commands}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Building packages (${ZEVA_PACKAGES}) into ${ZEVA_PACKAGE_OUTPUT_DIR}"
    VERBATIM USES_TERMINAL)
  # cpack installs from the build tree: build what the packages hold first,
  # the plug-in of each plug-in package, every target under tools/ for the tools.
  function(zeva_targets_under dir out)
    get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
      zeva_targets_under(${sub} more)
      list(APPEND found ${more})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
  endfunction()
  foreach(pkg ${ZEVA_PACKAGES})
    if(zeva_pkg_${pkg}_target AND TARGET ${zeva_pkg_${pkg}_target})
      add_dependencies(packages ${zeva_pkg_${pkg}_target})
    elseif(pkg STREQUAL "tools" AND ZEVA_BUILD_TOOLS)
      zeva_targets_under(${PROJECT_SOURCE_DIR}/tools tool_targets)
      if(tool_targets)
        add_dependencies(packages ${tool_targets})
      endif()
    endif()
  endforeach()
endif()
