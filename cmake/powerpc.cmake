# Toolchain file of the target build: big-endian 32-bit PowerPC with Debian's cross compiler
# (unpacked by scripts/cross-toolchain.sh) and the target C library in /usr/powerpc-linux-gnu.
#   cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc.cmake
# Module objects come out for the camera's MPC8xx (-mcpu=860, software floating point); the
# test programs and qdec come out as PowerPC Linux programs with hardware floating point, run
# under qemu-ppc (CMAKE_CROSSCOMPILING_EMULATOR), which is how ctest starts them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CAMERA_TARGET ppc)

set(PPC_TRIPLET powerpc-linux-gnu)
set(PPC_TOOLCHAIN_PREFIX /opt/camera-ppc-cross/usr CACHE PATH "Prefix of the PowerPC cross compiler")
set(PPC_SYSROOT /usr/${PPC_TRIPLET})

set(CMAKE_C_COMPILER ${PPC_TOOLCHAIN_PREFIX}/bin/${PPC_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PPC_TOOLCHAIN_PREFIX}/bin/${PPC_TRIPLET}-g++)
set(CMAKE_AR /usr/bin/${PPC_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${PPC_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_NM /usr/bin/${PPC_TRIPLET}-nm CACHE FILEPATH "")
set(CMAKE_OBJCOPY /usr/bin/${PPC_TRIPLET}-objcopy CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${PPC_TRIPLET}-objdump CACHE FILEPATH "")
set(CMAKE_READELF /usr/bin/${PPC_TRIPLET}-readelf CACHE FILEPATH "")
set(CMAKE_LINKER /usr/bin/${PPC_TRIPLET}-ld CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH ${PPC_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under user-mode qemu with the target's shared libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-ppc -L ${PPC_SYSROOT})
