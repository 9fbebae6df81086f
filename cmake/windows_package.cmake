# The Windows zip (`cpack -G ZIP` in the build directory): the two programs,
# statically linked, with the README and the manual as plain text.
find_program(QUOTAMOV_GROFF groff REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/quotamov.txt
  COMMAND sh -c "$1 -Tutf8 -P-cbou -man $2 > $3" sh ${QUOTAMOV_GROFF}
    ${PROJECT_SOURCE_DIR}/doc/quotamov.1 ${CMAKE_BINARY_DIR}/quotamov.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/quotamov.1
  COMMENT "The manual as plain text" VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${CMAKE_BINARY_DIR}/quotamov.txt)

install(TARGETS quotamov boxdemo RUNTIME DESTINATION .)
install(FILES README.md ${CMAKE_BINARY_DIR}/quotamov.txt DESTINATION .)

set(CPACK_PACKAGE_NAME quotamov)
set(CPACK_PACKAGE_VENDOR "The quotamov developers")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
include(CPack)
