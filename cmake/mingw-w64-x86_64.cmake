# Cross-compiles for 64-bit Windows with Debian's MinGW-w64, the flavour with posix threads, which
# C++'s std::thread and std::jthread need. REGEX_FILTER_WINDOWS_DEPS lists the folders of the
# libraries cross-built for it (scripts/windows-deps); only they and MinGW's own files are searched
# for libraries, headers and packages, never the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${REGEX_FILTER_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES REGEX_FILTER_WINDOWS_DEPS)

# pkg-config, too, reads the cross-built libraries' files alone.
set(pkg_config_folders "")
foreach(folder IN LISTS REGEX_FILTER_WINDOWS_DEPS)
    list(APPEND pkg_config_folders ${folder}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" pkg_config_folders "${pkg_config_folders}")
set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_folders}")
set(ENV{PKG_CONFIG_PATH} "")

# Each program is one .exe that needs no DLL of the compiler's beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests, and GoogleTest's listing of them, run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
