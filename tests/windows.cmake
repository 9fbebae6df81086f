# The Windows tests, run under Wine: the unit tests that are not about the
# host, the Windows door on real files, the crash sweep (each crash in a child
# process), whole runs against a model of a power cut, a whole run headless
# and one in a console. The tests that mount filesystems, fork or change
# users are Linux's alone.
include(${PROJECT_SOURCE_DIR}/cmake/wine.cmake)

add_executable(unit_tests
  engine/batch_test.cpp
  engine/delivery_log_test.cpp
  engine/bundle_choice_test.cpp
  rules/bundle_filter_test.cpp
  rules/bundle_names_test.cpp
  console_keys_test.cpp
  console_test.cpp
  cli/crash_sweep_test.cpp
  cli/delivery_test.cpp
  fault_plan.cpp
  rules/fuzz_findings_test.cpp
  rules/limit_test.cpp
  rules/packet_names_test.cpp
  rules/quota_test.cpp
  rules/shell_quote_test.cpp
  cli/metrics_test.cpp
  engine/mover_test.cpp
  engine/planner_test.cpp
  cli/paths_test.cpp
  cli/run_test.cpp
  engine/selection_test.cpp
  engine/tic_files_test.cpp
  engine/verify_test.cpp
  rules/archive_builders.cpp
  win32/archive_options_test.cpp
  touch_file_test.cpp
  utf8_test.cpp
  cli/whole_run_test.cpp
  rules/wildcard_test.cpp
  window_stack_test.cpp
  win32/child_process.cpp
  win32/durability_model.cpp
  win32/durability_test.cpp
  win32/edges_test.cpp
  win32/file_io_test.cpp
  win32/test_main.cpp
  win32/test_support.cpp
  win32/text_test.cpp
  win32/wide_text.cpp
  skip_notes.cpp
  test_support_common.cpp)
target_include_directories(unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# Wine reaches the build tree's notes through its drive Z:.
target_compile_definitions(unit_tests PRIVATE QUOTAMOV_SKIP_NOTES="Z:${QUOTAMOV_SKIP_NOTES}")
# Its own main: a child process of a test runs its entry in place of the tests.
target_link_libraries(unit_tests PRIVATE quotamov_core ZLIB::ZLIB GTest::gtest shell32)
add_dependencies(unit_tests wine_prefix)

# The zip's text files, as made by the build.
add_test(NAME e2e.windows_zip_text
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_zip_text.sh ${CMAKE_BINARY_DIR}/zip-text)

# A second drive for the door's tests: Q: is a small tmpfs when one can be
# mounted (as root), else those tests skip.
set(QUOTAMOV_SECOND_DRIVE_DIR ${CMAKE_BINARY_DIR}/second-drive)
add_test(NAME wine.second_drive
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_second_drive.sh
    ${QUOTAMOV_WINEPREFIX} ${QUOTAMOV_SECOND_DRIVE_DIR})
set_tests_properties(wine.second_drive PROPERTIES FIXTURES_SETUP wine DEPENDS wine.server.start)
add_test(NAME wine.second_drive.remove
  COMMAND sh -c "rm -f \"$1/dosdevices/q:\"; ! mountpoint -q \"$2\" || umount \"$2\"" sh
    ${QUOTAMOV_WINEPREFIX} ${QUOTAMOV_SECOND_DRIVE_DIR})
set_tests_properties(wine.second_drive.remove PROPERTIES FIXTURES_CLEANUP wine)

gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60
  PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "QUOTAMOV_SECOND_DRIVE=Q:/")

foreach(name windows_run windows_console windows_exactly_once windows_interrupt)
  add_test(NAME e2e.${name}
    COMMAND ${noting_skips} e2e.${name} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${name}.sh
      $<TARGET_FILE_DIR:quotamov> ${QUOTAMOV_WINEPREFIX})
  set_tests_properties(e2e.${name} PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED wine)
endforeach()
# Beside the other Wine tests, Wine's console was seen to lose every Ctrl-C
# pressed during a run: the stopped run is tested alone.
set_tests_properties(e2e.windows_interrupt PROPERTIES RUN_SERIAL TRUE)

include(rules/archive_tests.cmake)
