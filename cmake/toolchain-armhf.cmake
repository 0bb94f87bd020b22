# Cross build for 32-bit ARM Linux (arm-linux-gnueabihf, hard float) against
# Debian's armhf packages installed side by side with the native ones
# (multiarch: dpkg --add-architecture armhf; qtbase5-dev:armhf,
# libqt5serialport5-dev:armhf; g++-arm-linux-gnueabihf). See scripts/arm.sh.
#
#   cmake -S . -B build/armhf -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZEVA_ARM_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ZEVA_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZEVA_ARM_TRIPLET}-g++)

# The armhf libraries and their CMake packages live in /usr/lib/<triplet>;
# naming the triplet makes find_package() and find_library() look there and
# not in the build machine's own /usr/lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZEVA_ARM_TRIPLET})

# Qt's code generators run on the build machine: Debian's armhf Qt5Core
# package file names /usr/lib/qt5/bin/moc, which the native qtbase5-dev-tools
# provides (the armhf qtbase5-dev depends on it).

# CTest runs the ARM test programs through user-mode emulation. "-L /": the
# emulated program sees the build machine's own file system, where the armhf
# packages put the dynamic loader (/lib/ld-linux-armhf.so.3) and the libraries
# (/usr/lib/arm-linux-gnueabihf, listed in the loader cache by multiarch).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)

# Debian's name for this architecture, for the packages.
set(ZEVA_DEB_ARCHITECTURE armhf)

# The plug-in folders and parts built for this target: the K plug-in, its tests
# and those of the shared code; the host tools are built for x86-64 only.
set(ZEVA_PLUGINS K CACHE STRING "Plug-in folders to build")
set(ZEVA_BUILD_TOOLS OFF CACHE BOOL "Build the host loader, poller and simulator")

# GCC notes every by-value passing of a type whose ARM calling convention
# changed in GCC 7.1; all code here is built by one compiler, so silence them.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
