# A 32-bit x86 Linux build on a 64-bit Debian (g++-multilib), run under qemu-i386, so that size and
# offset faults of 32-bit systems show up in the code every build shares:
#   cmake -S . -B build-linux32 -G Ninja --toolchain cmake/linux-i686.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# 64-bit file offsets as a 32-bit program must ask for them; GoogleTest's project also builds C.
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# This kernel runs no 32-bit code itself; qemu's user mode does, with the host's / as the root.
set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-i386;-L;/")
