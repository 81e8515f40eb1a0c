# Cross build for s390x Linux with Debian's cross compiler (g++-s390x-linux-gnu);
# programs and tests run under qemu-user (qemu-s390x), with the cross C library
# of /usr/s390x-linux-gnu. The Debian architecture is s390x: GoogleTest comes from
# libgtest-dev:s390x.
#
# The packer runs during the build: point PIRO_PACKER at a packer built for
# this machine (tools/cross-test.sh does), or it is run under qemu too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
