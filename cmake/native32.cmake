# The portable core as a 32-bit x86 program, for its unit tests: Debian's g++ with -m32 (g++-multilib),
# linked statically and run through qemu-i386-static, named here as the emulator of every test. Nothing
# then depends on the kernel's 32-bit support, and no binfmt handler is needed or registered.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-i386-static)
