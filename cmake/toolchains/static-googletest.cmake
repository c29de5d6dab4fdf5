# Included at the project() of GoogleTest's own build: GoogleTest is linked
# statically into each test program, so that a program needs no DLL of the
# build tree to start and holds a single copy of the C++ runtime. Affects
# only GoogleTest's directories; the library stays a DLL.
set(BUILD_SHARED_LIBS OFF)
