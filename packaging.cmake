# The Debian package: `cpack -G DEB` in the build directory.
set(CPACK_PACKAGE_NAME quotamov)
set(CPACK_PACKAGE_VENDOR "The quotamov developers")
set(CPACK_PACKAGE_CONTACT "The quotamov developers <quotamov@quotamov.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "quotamov moves compressed mail bundles (weekday-named files such as
00ff1234.mo0) one at a time from a mailer's inbound directory into an
unpacking directory, only as many as a byte limit allows, and logs each
move. It is meant for mail systems that are short of disk space; it can be
run by hand, from cron or from the systemd timer it comes with.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quotamov)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library versions come from dpkg-shlibdeps (dpkg-dev); without it cpack
# stops rather than guess them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts make the service's user with adduser. The terminal
# library is loaded at run time, where dpkg-shlibdeps cannot see it: named
# here, with the library it needs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libncursesw6 (>= 6), libtinfo6 (>= 6)")

# What only the package installs: files under /etc and /lib, which a plain
# `cmake --install` into /usr/local must not touch, and Debian's changelog.
add_custom_command(OUTPUT changelog.Debian.gz
  COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${CMAKE_SOURCE_DIR}/packaging/changelog
    changelog.Debian.gz
  DEPENDS packaging/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/quotamov.path packaging/quotamov.service packaging/quotamov.timer
  packaging/quotamov@.path packaging/quotamov@.service packaging/quotamov@.timer
  packaging/quotamov-toss.path packaging/quotamov-toss.service
  DESTINATION /lib/systemd/system COMPONENT debian EXCLUDE_FROM_ALL)
# Run by the services before the program, in their sandbox.
install(PROGRAMS packaging/check-sandbox DESTINATION lib/quotamov
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/quotamov.tmpfiles DESTINATION lib/tmpfiles.d RENAME quotamov.conf
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/quotamov.default DESTINATION /etc/default RENAME quotamov
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/quotamov.logrotate DESTINATION /etc/logrotate.d RENAME quotamov
  COMPONENT debian EXCLUDE_FROM_ALL)
file(WRITE ${CMAKE_BINARY_DIR}/conffiles "/etc/default/quotamov\n/etc/logrotate.d/quotamov\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/conffiles ${CMAKE_SOURCE_DIR}/packaging/postinst
  ${CMAKE_SOURCE_DIR}/packaging/prerm ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# One package of the program's files and the package-only ones.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)

include(CPack)
