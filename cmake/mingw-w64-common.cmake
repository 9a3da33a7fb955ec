# Shared part of the mingw-w64 toolchain files; YOMEL_MINGW_TRIPLE names the target.
# Debian ships each compiler in two thread models; the library's converter runs an input
# mode's driver on a thread of its own, which takes std::thread and std::mutex: only the
# POSIX model (over winpthread, linked in below) has them in this compiler.
find_program(YOMEL_MINGW_CXX NAMES ${YOMEL_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(YOMEL_MINGW_RC NAMES ${YOMEL_MINGW_TRIPLE}-windres)
set(CMAKE_CXX_COMPILER ${YOMEL_MINGW_CXX})
if(YOMEL_MINGW_RC)
  set(CMAKE_RC_COMPILER ${YOMEL_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${YOMEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file that runs alone: libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The C99 printf of mingw-w64 instead of the system's, which lacks %zu.
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
