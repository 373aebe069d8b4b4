# GoogleTest for the Windows cross build: the Debian package ships no
# MinGW-w64 libraries, only the sources, so they are compiled here with the
# project's own toolchain. The targets are named as find_package(GTest)
# names them on a native build, so the test folders need no change.
set(QEL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources compiled for the cross build")
if(NOT EXISTS ${QEL_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${QEL_GOOGLETEST_SOURCE_DIR}: run scripts/setup-windows.sh")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# GoogleTest uses Windows threads on Windows; it has no use for winpthreads.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${QEL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

foreach(target gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${target})
    add_library(GTest::${target} ALIAS ${target})
  endif()
endforeach()
