# The archive readers' tests, an executable of their own on both hosts. The
# fixtures are made by the real archivers on the build host: when the tests
# start on Linux; by the build for Windows, whose tests under Wine (which
# cannot run the archivers) read them through Wine's drive Z:.
find_package(ZLIB REQUIRED)
add_executable(archive_tests
  ${CMAKE_CURRENT_LIST_DIR}/archive_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_builders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../skip_notes.cpp)
if(WIN32)
  target_compile_definitions(archive_tests PRIVATE QUOTAMOV_SKIP_NOTES="Z:${QUOTAMOV_SKIP_NOTES}")
else()
  target_compile_definitions(archive_tests PRIVATE QUOTAMOV_SKIP_NOTES="${QUOTAMOV_SKIP_NOTES}")
endif()
target_link_libraries(archive_tests PRIVATE quotamov_archive ZLIB::ZLIB GTest::gtest
  GTest::gtest_main)

set(QUOTAMOV_ARCHIVE_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/archive-fixtures)
set(make_fixtures bash ${CMAKE_CURRENT_LIST_DIR}/make_archives.sh ${QUOTAMOV_ARCHIVE_FIXTURES})
if(WIN32)
  # Made by the build, since a test here may require one fixture only (Wine's).
  add_custom_target(archive_fixtures ALL COMMAND ${make_fixtures}
    COMMENT "Making the archive readers' fixtures with the archivers" VERBATIM)
  add_dependencies(archive_tests wine_prefix archive_fixtures)
  gtest_discover_tests(archive_tests DISCOVERY_TIMEOUT 60 PROPERTIES FIXTURES_REQUIRED wine
    ENVIRONMENT "QUOTAMOV_ARCHIVE_FIXTURES=Z:${QUOTAMOV_ARCHIVE_FIXTURES}")
else()
  add_test(NAME archive.fixtures COMMAND ${make_fixtures})
  set_tests_properties(archive.fixtures PROPERTIES FIXTURES_SETUP archives)
  gtest_discover_tests(archive_tests DISCOVERY_TIMEOUT 30 PROPERTIES FIXTURES_REQUIRED archives
    ENVIRONMENT "QUOTAMOV_ARCHIVE_FIXTURES=${QUOTAMOV_ARCHIVE_FIXTURES}")
endif()
