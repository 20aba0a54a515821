# Cross toolchain of the test build: 64-bit Windows, for machines whose kernel runs no 32-bit
# programs (so no 32-bit Wine). Same sources, same options, its own build folder.
set(QV_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
