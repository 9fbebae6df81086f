# GoogleTest for the host the tests run on: Debian's libraries for the Linux
# build, its sources (/usr/src/googletest) built with the cross compiler for
# the Windows one.
if(CMAKE_CROSSCOMPILING)
  set(QUOTAMOV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for a cross build")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own project makes the GTest::gtest and GTest::gtest_main names.
  add_subdirectory(${QUOTAMOV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()
