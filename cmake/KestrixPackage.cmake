# The Debian package. In the build folder
#   cpack -G DEB
# makes kestrix_<version>_<arch>.deb: the kestrix program, the viewer library, the
# engine's libraries, headers and package files, the cross-check scripts, the desktop
# entry, icon and MIME type, and the manual page. Its dependencies are derived from the
# binaries with dpkg-shlibdeps.

set(KESTRIX_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/kestrix)
set(KESTRIX_CONTACT "Kestrix developers <kestrix@example.org>")

# The viewer's desktop integration.
if(TARGET kestrix_viewer)
  install(FILES ${PROJECT_SOURCE_DIR}/share/kestrix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/share/kestrix.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/share/kestrix-mime.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kestrix.xml)
endif()

# The manual page and the changelog, compressed reproducibly (no name, no time stamp).
find_program(KESTRIX_GZIP gzip REQUIRED)
# The manual page's synopsis and options are written at build time from the table of modes
# (cli/ManPage.cpp), into the template that the view list is configured into.
include(${CMAKE_CURRENT_LIST_DIR}/KestrixViewList.cmake)
configure_file(${PROJECT_SOURCE_DIR}/share/kestrix.1.in ${CMAKE_CURRENT_BINARY_DIR}/share/kestrix.1.in @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/share/kestrix.1
  COMMAND kestrix_manpage ${CMAKE_CURRENT_BINARY_DIR}/share/kestrix.1.in ${CMAKE_CURRENT_BINARY_DIR}/share/kestrix.1
  DEPENDS kestrix_manpage ${CMAKE_CURRENT_BINARY_DIR}/share/kestrix.1.in
  COMMENT "Writing the manual page")
configure_file(${PROJECT_SOURCE_DIR}/share/changelog ${CMAKE_CURRENT_BINARY_DIR}/share/changelog @ONLY)
set(kestrix_compressed)
foreach(name kestrix.1 changelog)
  set(plain ${CMAKE_CURRENT_BINARY_DIR}/share/${name})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${KESTRIX_GZIP} -9nkf ${plain}
    DEPENDS ${plain}
    COMMENT "Compressing ${name}")
  list(APPEND kestrix_compressed ${plain}.gz)
endforeach()
add_custom_target(kestrix_docs ALL DEPENDS ${kestrix_compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/share/kestrix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/share/changelog.gz ${PROJECT_SOURCE_DIR}/share/copyright
  DESTINATION ${KESTRIX_PACKAGE_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrix)
set(CPACK_PACKAGE_VENDOR "Kestrix developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "${KESTRIX_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and C++ engine library for ELF files")
# The long description; lintian wants lines of at most 80 characters, none starting with a dot.
set(CPACK_PACKAGE_DESCRIPTION
  "Kestrix shows ELF files of both classes and byte orders (executables, shared\n"
  "objects, relocatable objects and core files) in a window with table views of\n"
  "the file header, program headers, sections, the dynamic section, the imports\n"
  "and exports of the dynamic symbol table, the full symbol table and the file's\n"
  "problems, with a hex dump of a chosen record.\n"
  "\n"
  "Without the window, kestrix -dump writes a file's JSON description and\n"
  "kestrix -check lists what is wrong with a file. The engine comes as static\n"
  "libraries with headers and CMake and pkg-config files, for programs that\n"
  "read ELF files themselves.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The viewer library lives in the package's own folder; dpkg-shlibdeps needs to know it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR}/kestrix)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The cross-check scripts (installed with the program) run with Debian's Python; the
# reference script reads files with pyelftools.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-pyelftools")
include(CPack)

# Builds the package from this build, unpacks it into a scratch root and runs the
# program from there; lintian, when installed, must report no error.
if(KESTRIX_BUILD_TESTS AND TARGET kestrix_viewer AND NOT KESTRIX_SANITIZE AND NOT KESTRIX_FUZZ)
  add_test(NAME debian_package
    COMMAND ${CMAKE_COMMAND}
      -DKESTRIX_BINARY_DIR=${PROJECT_BINARY_DIR}
      -DKESTRIX_CPACK=${CMAKE_CPACK_COMMAND}
      -DKESTRIX_LIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DKESTRIX_VERSION=${PROJECT_VERSION}
      -P ${PROJECT_SOURCE_DIR}/tests/debian_package_test.cmake)
  set_tests_properties(debian_package PROPERTIES TIMEOUT 900 LABELS package RESOURCE_LOCK install_tree)
  set_tests_properties(install_package_host PROPERTIES RESOURCE_LOCK install_tree)
endif()
