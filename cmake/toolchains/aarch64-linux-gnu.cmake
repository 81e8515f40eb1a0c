# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu);
# programs and tests run under qemu-user (qemu-aarch64), with the cross C library
# of /usr/aarch64-linux-gnu. The Debian architecture is arm64: GoogleTest comes from
# libgtest-dev:arm64.
#
# The packer runs during the build: point PIRO_PACKER at a packer built for
# this machine (tools/cross-test.sh does), or it is run under qemu too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
