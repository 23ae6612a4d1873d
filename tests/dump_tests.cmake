# The dump suite: the JSON dump and its output file, including runs of the built kestrix
# executable.
add_executable(kestrix_dump_tests ${dump_tests})
target_link_libraries(kestrix_dump_tests PRIVATE kestrix_testkit kestrix_jsoncheck Kestrix::dump kestrix_cli GTest::gtest GTest::gtest_main)
if(TARGET kestrix)
  add_dependencies(kestrix_dump_tests kestrix)
  target_compile_definitions(kestrix_dump_tests PRIVATE KESTRIX_EXE="$<TARGET_FILE:kestrix>")
endif()
gtest_discover_tests(kestrix_dump_tests DISCOVERY_TIMEOUT 60)
# The cross-check scripts, run from the source tree by the script tests.
target_compile_definitions(kestrix_dump_tests PRIVATE KESTRIX_SCRIPTS_DIR="${PROJECT_SOURCE_DIR}/scripts")
