# Cross build of the Windows deliverables for 32-bit x86 with Debian's MinGW-w64
# (g++-mingw-w64-i686): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake.
set(QUZ_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
