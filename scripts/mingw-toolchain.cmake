# CMake toolchain for cross-building for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# flavour, which std::thread and Qt need). scripts/setup-windows builds Qt with it and copies it
# into the Qt prefix, whose qt.toolchain.cmake then loads that copy for our own builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Headers, libraries and packages come from the MinGW sysroot (and the prefixes added to
# CMAKE_FIND_ROOT_PATH, such as Qt's), never from the Linux system; programs run here.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
