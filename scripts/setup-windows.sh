#!/usr/bin/env bash
# Installs what the Windows build and its test run need, only what is missing:
# the 64-bit MinGW-w64 cross compilers (posix thread model, for std::thread
# and std::mutex), Wine to run the tests against a real USER32, and (with the
# base set) the GoogleTest sources that are compiled with the cross toolchain.
set -euo pipefail
exec "$(dirname "$0")/setup.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
