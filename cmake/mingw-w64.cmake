# Cross-compiling for 64-bit Windows with Debian's mingw-w64 tool chain (the
# POSIX thread model, which std::thread needs). Used by
# scripts/compilar-windows.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TRIPLE_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TRIPLE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRIPLE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TRIPLE_MINGW}-windres)

# Libraries and headers come from the tool chain's own tree only; programs
# (the build's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TRIPLE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One executable that needs no run-time DLLs of the compiler beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# GCC 12 warns of overlapping copies inside std::string's own inlined code
# (a false positive of the optimizer, GCC bug 105329).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
