# Installs the engine as a CMake package: the static libraries, the public headers
# under include/kestrix/ and a package configuration, so that a host writes
#   find_package(Kestrix REQUIRED)
#   target_link_libraries(app PRIVATE Kestrix::Kestrix)
# Kestrix::Kestrix brings the engine and, when it is built, the JSON dump. Nothing of
# Qt, the tests or their helpers is installed.
include(CMakePackageConfigHelpers)

set(KESTRIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrix)

# The one target hosts link.
add_library(kestrix_package INTERFACE)
add_library(Kestrix::Kestrix ALIAS kestrix_package)
set_target_properties(kestrix_package PROPERTIES EXPORT_NAME Kestrix)
target_link_libraries(kestrix_package INTERFACE kestrix_elf)
set_target_properties(kestrix_elf PROPERTIES EXPORT_NAME elf)
set_target_properties(kestrix_support PROPERTIES EXPORT_NAME support)
set_target_properties(kestrix_loader PROPERTIES EXPORT_NAME loader)
target_link_libraries(kestrix_package INTERFACE kestrix_loader)
set(kestrix_installed_targets kestrix_package kestrix_loader kestrix_elf kestrix_support)

file(GLOB kestrix_public_headers ${PROJECT_SOURCE_DIR}/elf/include/kestrix/*.h
  ${PROJECT_SOURCE_DIR}/loader/include/kestrix/*.h)
# The constant tables the public headers expand.
file(GLOB kestrix_def_tables ${PROJECT_SOURCE_DIR}/elf/include/kestrix/defs/*.def)
file(GLOB kestrix_support_headers ${PROJECT_SOURCE_DIR}/support/include/kestrix/support/*.h)
if(TARGET kestrix_dump)
  target_link_libraries(kestrix_package INTERFACE kestrix_dump)
  set_target_properties(kestrix_dump PROPERTIES EXPORT_NAME dump)
  list(APPEND kestrix_installed_targets kestrix_dump)
  file(GLOB kestrix_dump_headers ${PROJECT_SOURCE_DIR}/dump/include/kestrix/*.h)
  list(APPEND kestrix_public_headers ${kestrix_dump_headers})
endif()

install(TARGETS ${kestrix_installed_targets}
  EXPORT KestrixTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${kestrix_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrix)
install(FILES ${kestrix_def_tables} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrix/defs)
install(FILES ${kestrix_support_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrix/support)
install(EXPORT KestrixTargets
  NAMESPACE Kestrix::
  FILE KestrixTargets.cmake
  DESTINATION ${KESTRIX_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestrixConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KestrixConfig.cmake
  INSTALL_DESTINATION ${KESTRIX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KestrixConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/KestrixConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KestrixConfigVersion.cmake
  DESTINATION ${KESTRIX_INSTALL_CMAKEDIR})

# A pkg-config file for hosts that do not use CMake. Its prefix is found from its own
# place, so the installed tree may be moved.
file(RELATIVE_PATH KESTRIX_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" KESTRIX_PC_TO_PREFIX "${KESTRIX_PC_TO_PREFIX}")
set(KESTRIX_PC_LIBS "-lkestrix_loader -lkestrix_elf -lkestrix_support -lz -pthread")
if(TARGET kestrix_dump)
  set(KESTRIX_PC_LIBS "-lkestrix_dump ${KESTRIX_PC_LIBS}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kestrix.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kestrix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Installs into a temporary prefix, then builds and runs examples/elf_report on its
# own against the installed package, once with find_package and once with pkg-config.
if(KESTRIX_BUILD_TESTS)
  # A host of a sanitized build needs the sanitizer runtimes too.
  set(kestrix_host_flags "")
  if(KESTRIX_SANITIZE)
    set(kestrix_host_flags "-fsanitize=${KESTRIX_SANITIZE}")
  elseif(KESTRIX_FUZZ)
    set(kestrix_host_flags "-fsanitize=address,undefined")
  endif()
  add_test(NAME install_package_host
    COMMAND ${CMAKE_COMMAND}
      -DKESTRIX_BINARY_DIR=${PROJECT_BINARY_DIR}
      -DKESTRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DKESTRIX_GENERATOR=${CMAKE_GENERATOR}
      -DKESTRIX_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DKESTRIX_CONFIG=$<CONFIG>
      "-DKESTRIX_HOST_FLAGS=${kestrix_host_flags}"
      -P ${PROJECT_SOURCE_DIR}/tests/install_package_test.cmake)
  set_tests_properties(install_package_host PROPERTIES TIMEOUT 600 LABELS install)
endif()
