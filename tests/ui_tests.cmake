# The viewer suite: the window on Qt's offscreen platform and the viewer's text functions.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(kestrix_ui_tests ${ui_tests})
target_link_libraries(kestrix_ui_tests PRIVATE kestrix_testkit kestrix_ui Qt6::Test GTest::gtest)
gtest_discover_tests(kestrix_ui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
# The cross-check tests run the scripts of the source tree and check the copies the
# build puts next to the kestrix executable.
target_compile_definitions(kestrix_ui_tests PRIVATE
  KESTRIX_SCRIPTS_DIR="${PROJECT_SOURCE_DIR}/scripts"
  KESTRIX_APP_DIR="${CMAKE_BINARY_DIR}/app")
# Where every control of the windows sits at several sizes, for comparing two builds.
add_executable(kestrix_geometry_record ${CMAKE_CURRENT_SOURCE_DIR}/ui/GeometryRecord.cpp)
target_link_libraries(kestrix_geometry_record PRIVATE kestrix_ui)
