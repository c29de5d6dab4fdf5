# Install rules: the header, the library, the tool with its manual page and
# bash completion, a CMake package (find_package(Corvel) gives
# Corvel::corvel), a pkg-config file and the licence.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(CORVEL_INSTALL "Generate Corvel's install rules" ON)
if(NOT CORVEL_INSTALL)
  return()
endif()

set(CORVEL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Corvel" CACHE STRING
    "Where the CMake package files go, relative to the install prefix")

install(TARGETS corvel EXPORT CorvelTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
          NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES "${PROJECT_SOURCE_DIR}/include/corvel.h"
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
if(WIN32 AND BUILD_SHARED_LIBS)
  # Beside the import library.
  install(FILES "${PROJECT_BINARY_DIR}/src/corvel.def"
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endif()

if(TARGET corvel_tool)
  install(TARGETS corvel_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()
if(TARGET corvel_manual)
  get_target_property(corvel_man_page corvel_manual CORVEL_MAN_PAGE)
  get_target_property(corvel_completion corvel_manual CORVEL_COMPLETION)
  install(FILES "${corvel_man_page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  install(FILES "${corvel_completion}" RENAME corvel
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT Runtime)
endif()
# Lower case, as the package is named everywhere else (the default DOCDIR
# would follow the project's name, Corvel).
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/README.md"
  "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvel COMPONENT Runtime)

# The build-only flags target is linked as $<BUILD_INTERFACE:...>, so the
# exported package needs nothing but the library.
install(EXPORT CorvelTargets
  NAMESPACE Corvel::
  FILE CorvelTargets.cmake
  DESTINATION ${CORVEL_INSTALL_CMAKEDIR}
  COMPONENT Development)
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/CorvelConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/CorvelConfig.cmake"
  INSTALL_DESTINATION ${CORVEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/CorvelConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/CorvelConfig.cmake"
  "${PROJECT_BINARY_DIR}/CorvelConfigVersion.cmake"
  DESTINATION ${CORVEL_INSTALL_CMAKEDIR}
  COMPONENT Development)

# corvel.pc is written when installing, so that it names the prefix actually
# installed to (cmake --install --prefix included).
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(corvel_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(corvel_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
install(CODE "
  set(corvel_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(corvel_pc_libdir [[${corvel_pc_LIBDIR}]])
  set(corvel_pc_includedir [[${corvel_pc_INCLUDEDIR}]])
  set(corvel_pc_version \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/corvel.pc.in\"
                 \"${PROJECT_BINARY_DIR}/corvel.pc\" @ONLY)
" COMPONENT Development)
install(FILES "${PROJECT_BINARY_DIR}/corvel.pc"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
