# Cross build for the board's 32-bit ARM (Debian armhf): Debian's arm-linux-gnueabihf compilers
# against the sysroot that scripts/armhf-sysroot lays out, with programs run under qemu-user.
#   cmake -S . -B build-armhf/build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
# The sysroot is build-armhf/sysroot of this checkout unless VORNAPP_ARMHF_SYSROOT names another.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

if(DEFINED ENV{VORNAPP_ARMHF_SYSROOT})
  set(CMAKE_SYSROOT $ENV{VORNAPP_ARMHF_SYSROOT})
else()
  get_filename_component(CMAKE_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build-armhf/sysroot ABSOLUTE)
endif()
if(NOT EXISTS ${CMAKE_SYSROOT}/usr/include/stdio.h)
  message(FATAL_ERROR "no armhf sysroot at ${CMAKE_SYSROOT}: run scripts/armhf-sysroot")
endif()

# Libraries, headers and CMake packages from the sysroot only; tools (protoc, python3) from here.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${CMAKE_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${CMAKE_SYSROOT}/usr/lib/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")

# Test programs, gtest's test discovery and what the tests start run in the user-mode emulator,
# which finds the dynamic loader and the libraries in the sysroot.
find_program(VORNAPP_QEMU_ARM qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORNAPP_QEMU_ARM} -L ${CMAKE_SYSROOT})

# GCC notes on every std:: iterator passed by value that the argument passing of GCC 7.1 changed
# on ARM; nothing here links code built by an older compiler.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
