# Cross-compiles the Linux aarch64 library, tool and tests with Debian's
# g++-aarch64-linux-gnu; CTest and the build steps that run a target program go through
# qemu-aarch64 (Debian's qemu-user), since these machines have no binfmt_misc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QK_CROSS_PREFIX aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${QK_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QK_CROSS_PREFIX}-g++)
set(CMAKE_OBJDUMP ${QK_CROSS_PREFIX}-objdump)

# The cross toolchain's own libraries sit in /usr/aarch64-linux-gnu; the tool's libpng and
# libjpeg are Debian's arm64 multiarch packages in /usr/lib/aarch64-linux-gnu. Never the
# host's x86 ones.
set(CMAKE_LIBRARY_ARCHITECTURE ${QK_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH /usr/${QK_CROSS_PREFIX} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/include/x86_64-linux-gnu)
# pkg-config (libwebp) reads the arm64 packages' .pc files only; Debian has no
# aarch64-linux-gnu-pkg-config beside the native one.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QK_CROSS_PREFIX}/pkgconfig:/usr/share/pkgconfig)

# The arm64 multiarch packages bring a libc6:arm64 of another build than the cross
# toolchain's; the cross ld.so given that libc spins forever in pthread_create. Naming
# the cross toolchain's folder first keeps its libc, the multiarch folder still serves
# libpng and libjpeg. QK_TEST_EMULATOR tells a test what it runs under, for the few that
# qemu-user cannot run.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${QK_CROSS_PREFIX}
    -E LD_LIBRARY_PATH=/usr/${QK_CROSS_PREFIX}/lib:/usr/lib/${QK_CROSS_PREFIX}
    -E QK_TEST_EMULATOR=qemu-user)
