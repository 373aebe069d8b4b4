# Cross build for 64-bit Windows with Debian's MinGW-w64, posix thread model
# (std::thread and std::mutex need it). The runtime is linked statically so
# that the executables and Qelcore.dll need no MinGW DLL beside them, and the
# tests run under Wine through a small wrapper, so that ctest and the test
# discovery of GoogleTest work as on a native build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QEL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QEL_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${QEL_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QEL_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${QEL_MINGW_STATIC_RUNTIME}")

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH QEL_CMAKE_HELPERS_DIR)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEL_CMAKE_HELPERS_DIR}/wine-run.sh)
