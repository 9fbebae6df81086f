# Running the Windows tests under Wine. Every test goes through the
# emulator the toolchain file sets (Wine with a prefix in the build
# directory). The prefix is made once by the build; one Wine server is
# started before the tests and stopped after them: without it each test
# would start a server of its own (about half a second each, and the
# server would outlive the test).
set(QUOTAMOV_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
find_program(QUOTAMOV_WINESERVER NAMES wineserver REQUIRED)
set(QUOTAMOV_WINE_ENV ${CMAKE_COMMAND} -E env WINEPREFIX=${QUOTAMOV_WINEPREFIX} WINEDEBUG=-all)

# Configuring a new prefix takes several seconds; the build does it once.
add_custom_command(OUTPUT ${QUOTAMOV_WINEPREFIX}/system.reg
  COMMAND ${QUOTAMOV_WINE_ENV} ${QUOTAMOV_WINE} wineboot -u
  COMMAND ${QUOTAMOV_WINE_ENV} ${QUOTAMOV_WINESERVER} -w
  COMMENT "Configuring the Wine prefix for the tests"
  VERBATIM)
add_custom_target(wine_prefix ALL DEPENDS ${QUOTAMOV_WINEPREFIX}/system.reg)

# The server and the service processes the first Wine program starts stay
# until the stop (one left by an interrupted run is replaced): started here
# with no descriptor of CTest's, or CTest would
# wait for them to close the pipe of whichever test started them.
add_test(NAME wine.server.start
  COMMAND sh -c "exec </dev/null >/dev/null 2>&1; $1 -p || $1 -k; $1 -p; $2 wineboot" sh
    ${QUOTAMOV_WINESERVER} ${QUOTAMOV_WINE})
add_test(NAME wine.server.stop COMMAND ${QUOTAMOV_WINESERVER} -k)
set_tests_properties(wine.server.start PROPERTIES FIXTURES_SETUP wine
  ENVIRONMENT "WINEPREFIX=${QUOTAMOV_WINEPREFIX};WINEDEBUG=-all")
# -k fails when the server has gone already, which is fine.
set_tests_properties(wine.server.stop PROPERTIES FIXTURES_CLEANUP wine
  ENVIRONMENT "WINEPREFIX=${QUOTAMOV_WINEPREFIX}" SKIP_RETURN_CODE 1)
