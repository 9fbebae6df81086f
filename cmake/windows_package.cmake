# The Windows zip (`cpack -G ZIP` in the build directory): the two programs,
# statically linked, with the README and the manual as plain text. Both text
# files have CR LF line ends, as Windows editors expect, and the manual is
# set without hyphenation or breaks after a hyphen, so that a word searched
# for is found whole.
find_program(QUOTAMOV_GROFF groff REQUIRED)
set(zip_text ${CMAKE_BINARY_DIR}/zip-text)
add_custom_command(OUTPUT ${zip_text}/quotamov.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_text}
  COMMAND sh -c "\"$1\" -Tutf8 -rHY=0 -P-cbou -man \"$2\" \"$3\" | sed 's/$/\\r/' >\"$4\"" sh
    ${QUOTAMOV_GROFF} ${PROJECT_SOURCE_DIR}/cmake/plain_text.roff
    ${PROJECT_SOURCE_DIR}/doc/quotamov.1 ${zip_text}/quotamov.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/quotamov.1 ${PROJECT_SOURCE_DIR}/cmake/plain_text.roff
  COMMENT "The manual as plain text" VERBATIM)
add_custom_command(OUTPUT ${zip_text}/README.md
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_text}
  COMMAND sh -c "sed 's/$/\\r/' <\"$1\" >\"$2\"" sh ${PROJECT_SOURCE_DIR}/README.md
    ${zip_text}/README.md
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md VERBATIM)
add_custom_target(zip_text ALL DEPENDS ${zip_text}/quotamov.txt ${zip_text}/README.md)

install(TARGETS quotamov boxdemo RUNTIME DESTINATION .)
install(FILES ${zip_text}/README.md ${zip_text}/quotamov.txt DESTINATION .)

set(CPACK_PACKAGE_NAME quotamov)
set(CPACK_PACKAGE_VENDOR "The quotamov developers")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
include(CPack)
