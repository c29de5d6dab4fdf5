# 32-bit Windows with Debian's mingw-w64, the library's original home: a DLL
# that a host loads by name. Test programs run under Wine, in a prefix of the
# build tree's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(corvel_mingw_triplet i686-w64-mingw32)

# The posix thread model: GCC 12's win32 model has no std::thread or
# std::mutex, which GoogleTest and threaded tests need. Its runtime,
# libwinpthread, is linked statically wherever it is used.
find_program(CMAKE_C_COMPILER NAMES ${corvel_mingw_triplet}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${corvel_mingw_triplet}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${corvel_mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${corvel_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their own copy of the compiler's runtime (libgcc, libstdc++,
# libwinpthread), so that they start under Wine without the toolchain's DLLs
# on a search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# A GoogleTest DLL would need the compiler's runtime DLLs beside it.
set(CMAKE_PROJECT_googletest-distribution_INCLUDE
    "${CMAKE_CURRENT_LIST_DIR}/static-googletest.cmake")

# Every program CTest (and test discovery) starts runs under Wine, in a
# prefix inside the build tree. The prefix must exist before tests run in
# parallel: scripts/checks/30-windows.sh makes it with `wineboot -i` first.
find_program(CORVEL_WINE NAMES wine)
if(CORVEL_WINE)
  set(CORVEL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
      "Wine prefix the test programs run in")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /bin/sh "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${CORVEL_WINEPREFIX}")
endif()
