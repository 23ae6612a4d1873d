# Builds the Debian package from the project's build, unpacks it into a scratch root
# with dpkg -x and runs kestrix from there: --version, and -dump of the unpacked program
# itself. Checks that the package carries what it promises, and that lintian, when
# installed, reports no error.
# Run by CTest: cmake -DKESTRIX_BINARY_DIR=... -DKESTRIX_CPACK=... -P this file.
include(${CMAKE_CURRENT_LIST_DIR}/ScriptTestSupport.cmake)
kestrix_require_vars(KESTRIX_BINARY_DIR KESTRIX_CPACK KESTRIX_LIBDIR KESTRIX_VERSION)

set(work ${KESTRIX_BINARY_DIR}/debian-package-test)
set(root ${work}/root)
kestrix_fresh_dir(${work})

run("cpack" ${KESTRIX_CPACK} -G DEB -B ${work} --config ${KESTRIX_BINARY_DIR}/CPackConfig.cmake)
file(GLOB debs ${work}/kestrix_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package, found: ${debs}")
endif()
list(GET debs 0 deb)

# Derived dependencies: the viewer library needs Qt, everything needs the C library.
run("dpkg-deb --field" dpkg-deb --field ${deb} Depends)
foreach(dep libc6 libqt6widgets6)
  if(NOT run_output MATCHES "(^|[ ,])${dep}( |,|$)")
    message(FATAL_ERROR "Depends lacks ${dep}: ${run_output}")
  endif()
endforeach()

run("dpkg -x" dpkg -x ${deb} ${root})
foreach(f
    usr/bin/kestrix
    usr/${KESTRIX_LIBDIR}/kestrix/libkestrix_viewer.so
    usr/share/applications/kestrix.desktop
    usr/share/icons/hicolor/scalable/apps/kestrix.svg
    usr/share/mime/packages/kestrix.xml
    usr/share/man/man1/kestrix.1.gz
    usr/share/doc/kestrix/copyright
    usr/share/doc/kestrix/changelog.gz
    usr/share/kestrix/elf_oracle.py
    usr/share/kestrix/elf_diff.py
    usr/include/kestrix/CElfEditor.h
    usr/${KESTRIX_LIBDIR}/pkgconfig/kestrix.pc)
  if(NOT EXISTS ${root}/${f})
    message(FATAL_ERROR "the package lacks ${f}")
  endif()
endforeach()

set(exe ${root}/usr/bin/kestrix)
run("kestrix --version" ${exe} --version)
if(NOT run_output STREQUAL "kestrix ${KESTRIX_VERSION}\n")
  message(FATAL_ERROR "unexpected version text: ${run_output}")
endif()
run("kestrix -dump" ${exe} -dump ${exe} ${work}/dump.json)
file(READ ${work}/dump.json dump LIMIT 64)
file(SIZE ${work}/dump.json size)
math(EXPR last "${size} - 3")
file(READ ${work}/dump.json tail OFFSET ${last} HEX)
string(FIND "${dump}" "{\"header\":{\"ei_class\":2," head)
if(NOT head EQUAL 0 OR NOT tail STREQUAL "7d0d0a")
  message(FATAL_ERROR "unexpected dump: ${dump}... ending in ${tail}")
endif()

find_program(lintian lintian)
if(lintian)
  execute_process(COMMAND ${lintian} --fail-on error ${deb} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lintian reports errors (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "lintian:\n${out}")
else()
  message(STATUS "lintian is not installed; the package was not linted")
endif()
file(REMOVE_RECURSE ${work})
