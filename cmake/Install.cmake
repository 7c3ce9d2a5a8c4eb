# Install rules: the runtime and container libraries with their headers, the two component
# libraries, the ostrel host, the control's interface headers, a CMake package (Ostrel::com,
# Ostrel::forms, Ostrel::quorvane) and a pkg-config file (ostrel).
#
# After `cmake --install BUILD --prefix PREFIX` a host program finds the control with
#   find_package(Ostrel)  +  target_link_libraries(host PRIVATE Ostrel::com)
# or
#   c++ host.cpp $(pkg-config --cflags --libs ostrel)
# and the components are registered with PREFIX/bin/ostrel register PREFIX/lib/....
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OSTREL_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Ostrel)

# The runtime and the container pieces: what a host links.
set_target_properties(ostrel_com PROPERTIES EXPORT_NAME com)
set_target_properties(ostrel_forms PROPERTIES EXPORT_NAME forms)

# The library's four identifiers, which the control itself is built with, and the control's
# interface as a host calls it through its function table (_Quorvane), which names them.
add_library(ostrel_quorvane_identifiers INTERFACE)
set_target_properties(ostrel_quorvane_identifiers PROPERTIES EXPORT_NAME quorvane_identifiers)
target_include_directories(ostrel_quorvane_identifiers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src/control/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(ostrel_quorvane_identifiers INTERFACE ostrel_com)

add_library(ostrel_quorvane_interface INTERFACE)
set_target_properties(ostrel_quorvane_interface PROPERTIES EXPORT_NAME quorvane)
target_include_directories(ostrel_quorvane_interface INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src/automation/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(ostrel_quorvane_interface INTERFACE ostrel_com ostrel_quorvane_identifiers)

install(TARGETS ostrel_com ostrel_forms ostrel_quorvane_identifiers ostrel_quorvane_interface
  EXPORT OstrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The component libraries sit beside the runtime they link, which their $ORIGIN search path
# finds, or in a folder of their own beneath a library folder that the loader searches. They
# are loaded by path from the registry, so they export nothing to CMake.
foreach(component ostrel_scripting ostrel_quorvane_ocx)
  if(TARGET ${component})
    install(TARGETS ${component} LIBRARY DESTINATION ${OSTREL_INSTALL_COMPONENTDIR})
  endif()
endforeach()

install(TARGETS ostrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ostrel_prompt LIBRARY DESTINATION ${OSTREL_INSTALL_PROMPTDIR})
# What a Linux tool brings along: its manual page, its completion and its licence.
install(FILES ${PROJECT_SOURCE_DIR}/docs/ostrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/scripts/completion/ostrel.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ostrel)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/platform/com/include/
                  ${PROJECT_SOURCE_DIR}/src/platform/forms/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
if(EXISTS ${PROJECT_SOURCE_DIR}/src/automation/include)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/automation/include/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          FILES_MATCHING PATTERN "*.h")
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/control/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
# Hosts written against earlier releases include the identifiers as control/identifiers.h.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/control_identifiers.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/control RENAME identifiers.h)

install(EXPORT OstrelTargets NAMESPACE Ostrel:: DESTINATION ${OSTREL_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OstrelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/OstrelConfig.cmake
  INSTALL_DESTINATION ${OSTREL_CMAKE_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR OSTREL_INSTALL_COMPONENTDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/OstrelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/OstrelConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/OstrelConfigVersion.cmake
        DESTINATION ${OSTREL_CMAKE_PACKAGE_DIR})

# The pkg-config file names the prefix relative to its own folder, so the installed tree can be
# moved (or installed with --prefix) without rewriting it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(OSTREL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  string(REGEX MATCHALL "[^/]+" OSTREL_PC_DEPTH "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(OSTREL_PC_PREFIX "\${pcfiledir}")
  foreach(unused IN LISTS OSTREL_PC_DEPTH)
    string(APPEND OSTREL_PC_PREFIX "/..")
  endforeach()
endif()
# A library folder that the loader searches needs no search path in the programs built on it.
if(OSTREL_LIBDIR_ON_LOADER_PATH)
  set(OSTREL_PC_RPATH "")
else()
  set(OSTREL_PC_RPATH "-Wl,-rpath,\${libdir} ")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrel.pc.in ${CMAKE_BINARY_DIR}/cmake/ostrel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/ostrel.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The workbench as a desktop application: its menu entry, its icon and its AppStream record.
if(TARGET ostrel-workbench)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/org.ostrel.Workbench.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/ostrel-workbench.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/org.ostrel.Workbench.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/ostrel-workbench.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
