# What both MinGW-w64 tool chain files share; QUZ_MINGW_TRIPLET names the target.
#
# The compilers are Debian's "posix" variants: GCC 12's "win32" thread model
# has no std::mutex or std::recursive_mutex, which the database library's locks
# are. The run-time libraries (libgcc, libstdc++, winpthread) are linked
# statically, so each deliverable is one file that needs only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QUZ_MINGW_TRIPLET})
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${QUZ_MINGW_TRIPLET}")

set(CMAKE_C_COMPILER ${QUZ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUZ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUZ_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUZ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
