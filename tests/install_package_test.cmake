# Installs the project's build into a temporary prefix, then configures, builds and
# runs examples/elf_report on its own against the installed package, once found with
# find_package and once built with the flags of pkg-config.
# Run by CTest: cmake -DKESTRIX_BINARY_DIR=... -DKESTRIX_SOURCE_DIR=... -P this file.
include(${CMAKE_CURRENT_LIST_DIR}/ScriptTestSupport.cmake)
kestrix_require_vars(KESTRIX_BINARY_DIR KESTRIX_SOURCE_DIR KESTRIX_GENERATOR)

set(work ${KESTRIX_BINARY_DIR}/install-package-test)
set(prefix ${work}/prefix)
set(host ${work}/host)
kestrix_fresh_dir(${work})

set(config_args)
if(KESTRIX_CONFIG)
  set(config_args --config ${KESTRIX_CONFIG})
endif()
run("install" ${CMAKE_COMMAND} --install ${KESTRIX_BINARY_DIR} --prefix ${prefix} ${config_args})

# What a host sees: headers under include/kestrix, the package files, and nothing of
# the tests.
foreach(f include/kestrix/CElfEditor.h include/kestrix/U64Value.h include/kestrix/defs/SegmentTypes.def)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "${f} is not installed")
  endif()
endforeach()
file(GLOB_RECURSE config_files ${prefix}/*/KestrixConfig.cmake)
if(NOT config_files)
  message(FATAL_ERROR "KestrixConfig.cmake is not installed")
endif()
file(GLOB_RECURSE test_files ${prefix}/*ElfBuilder* ${prefix}/*test_*)
if(test_files)
  message(FATAL_ERROR "test files are installed: ${test_files}")
endif()

# The host reports on a copy of itself, rewrites the copy's entry point and reads it back.
function(check_host host_exe)
  get_filename_component(name ${host_exe} NAME)
  set(subject ${work}/subject-${name})
  file(COPY_FILE ${host_exe} ${subject})
  run("${name} report" ${host_exe} ${subject})
  foreach(text "Program headers (" "Sections (" ".symtab: " "SONAME:  ")
    string(FIND "${run_output}" "${text}" at)
    if(at LESS 0)
      message(FATAL_ERROR "the report of ${name} lacks \"${text}\":\n${run_output}")
    endif()
  endforeach()
  run("${name} set entry" ${host_exe} --set-entry 0xC0FFEE ${subject})
  run("${name} report after the edit" ${host_exe} ${subject})
  string(FIND "${run_output}" "Entry:   0xC0FFEE\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${name} does not report the new entry point:\n${run_output}")
  endif()
  execute_process(COMMAND ${host_exe} ${work}/missing.elf RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "File not found: ")
    message(FATAL_ERROR "${name}: a missing file did not fail: ${rc} ${err}")
  endif()
endfunction()

# With CMake: find_package(Kestrix).
set(host_args)
if(KESTRIX_CXX_COMPILER)
  list(APPEND host_args -DCMAKE_CXX_COMPILER=${KESTRIX_CXX_COMPILER})
endif()
if(KESTRIX_HOST_FLAGS)
  list(APPEND host_args "-DCMAKE_CXX_FLAGS=${KESTRIX_HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${KESTRIX_HOST_FLAGS}")
endif()
run("host configure" ${CMAKE_COMMAND} -S ${KESTRIX_SOURCE_DIR}/examples/elf_report -B ${host}
    -G ${KESTRIX_GENERATOR} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix} ${host_args})
run("host build" ${CMAKE_COMMAND} --build ${host})
find_program(cmake_host_exe elf_report PATHS ${host} ${host}/Release NO_DEFAULT_PATH REQUIRED)
check_host(${cmake_host_exe})

# With pkg-config: one compiler command with the flags of kestrix.pc.
find_program(pkg_config pkg-config REQUIRED)
file(GLOB_RECURSE pc_files ${prefix}/*/kestrix.pc)
if(NOT pc_files)
  message(FATAL_ERROR "kestrix.pc is not installed")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${pkg_config} --cflags --libs kestrix)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
separate_arguments(extra_flags UNIX_COMMAND "${KESTRIX_HOST_FLAGS}")
set(compiler c++)
if(KESTRIX_CXX_COMPILER)
  set(compiler ${KESTRIX_CXX_COMPILER})
endif()
set(pc_host_exe ${work}/elf_report_pkgconfig)
run("host build with pkg-config" ${compiler} -std=c++20 -O2 ${extra_flags}
    ${KESTRIX_SOURCE_DIR}/examples/elf_report/main.cpp -o ${pc_host_exe} ${pc_flags})
check_host(${pc_host_exe})

file(REMOVE_RECURSE ${work})
