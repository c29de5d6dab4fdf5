# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu, or
# its versioned g++-12-aarch64-linux-gnu alone). Test programs run under
# user-mode emulation (qemu-user), which finds the target's C and C++
# runtime in the cross toolchain's root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(corvel_arm_triplet aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${corvel_arm_triplet}-gcc ${corvel_arm_triplet}-gcc-12
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${corvel_arm_triplet}-g++ ${corvel_arm_triplet}-g++-12
             REQUIRED)

set(CMAKE_LIBRARY_ARCHITECTURE ${corvel_arm_triplet})
set(CMAKE_FIND_ROOT_PATH /usr/${corvel_arm_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program CTest (and test discovery) starts runs under qemu-aarch64.
find_program(CORVEL_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(CORVEL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CORVEL_QEMU_AARCH64}" -L /usr/${corvel_arm_triplet})
endif()
