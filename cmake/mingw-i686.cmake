# Cross toolchain of the product: 32-bit Windows with Debian's mingw-w64 (posix thread model).
set(QV_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
