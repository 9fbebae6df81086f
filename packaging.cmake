# The Debian package: `cpack -G DEB` in the build directory.
set(CPACK_PACKAGE_NAME quotamov)
set(CPACK_PACKAGE_VENDOR "The quotamov developers")
set(CPACK_PACKAGE_CONTACT "The quotamov developers <quotamov@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "quotamov moves compressed mail bundles (weekday-named files such as
00ff1234.mo0) one at a time from a mailer's inbound directory into an
unpacking directory, only as many as a byte limit allows, and logs each
move. It is meant for mail systems that are short of disk space; it can be
run by hand or from cron.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quotamov)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) works out the exact library versions; where
# it is missing, the libraries the program links are named by hand.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libncursesw6, libtinfo6")
endif()

include(CPack)
