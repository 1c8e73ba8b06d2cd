# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The posix
# variant of the compiler is the one with std::thread and std::mutex (the
# win32 variant has neither).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MURMEX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MURMEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MURMEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MURMEX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MURMEX_MINGW_TRIPLE}-gcc-ar-posix)
set(CMAKE_RANLIB ${MURMEX_MINGW_TRIPLE}-gcc-ranlib-posix)

# The cross-built libraries (scripts/windows-deps links .deps/windows).
if(NOT MURMEX_WINDOWS_PREFIX)
  get_filename_component(MURMEX_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.deps/windows" ABSOLUTE)
endif()

# Libraries and headers come from the cross-built prefix and the toolchain's
# own sysroot, never from the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${MURMEX_MINGW_TRIPLE} ${MURMEX_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine64)

# pkg-config must read the cross-built prefix's files only: the build
# machine's would hand Linux libraries to the Windows link.
set(ENV{PKG_CONFIG_LIBDIR} "${MURMEX_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
