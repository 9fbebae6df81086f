# The archive readers' tests, an executable of their own on both hosts. The
# fixtures are made by the real archivers on the build host when the tests
# start (Wine cannot run them, so the Windows tests read what the Linux side
# made, through Wine's drive Z:).
find_package(ZLIB REQUIRED)
add_executable(archive_tests
  ${CMAKE_CURRENT_LIST_DIR}/archive_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_builders.cpp)
target_link_libraries(archive_tests PRIVATE quotamov_archive ZLIB::ZLIB GTest::gtest
  GTest::gtest_main)

set(QUOTAMOV_ARCHIVE_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/archive-fixtures)
add_test(NAME archive.fixtures
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/make_archives.sh ${QUOTAMOV_ARCHIVE_FIXTURES})
set_tests_properties(archive.fixtures PROPERTIES FIXTURES_SETUP archives)
if(WIN32)
  add_dependencies(archive_tests wine_prefix)
  gtest_discover_tests(archive_tests DISCOVERY_TIMEOUT 60 PROPERTIES
    FIXTURES_REQUIRED "wine;archives" ENVIRONMENT "QUOTAMOV_ARCHIVE_FIXTURES=Z:${QUOTAMOV_ARCHIVE_FIXTURES}")
else()
  gtest_discover_tests(archive_tests DISCOVERY_TIMEOUT 30 PROPERTIES
    FIXTURES_REQUIRED archives ENVIRONMENT "QUOTAMOV_ARCHIVE_FIXTURES=${QUOTAMOV_ARCHIVE_FIXTURES}")
endif()
