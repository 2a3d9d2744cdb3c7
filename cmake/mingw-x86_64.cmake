# CMake toolchain file of the Windows build (x86-64, mingw-w64 from Debian): the compilers with
# the posix thread model (std::thread needs it), static libraries only, libraries searched in
# mingw-w64's own root and in the prefix that scripts/build-deps fills (build/deps/mingw-x86_64),
# and programs run under Wine where CMake must run one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR /usr/bin/x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

get_filename_component(_tarvimedic_mingw_deps "${CMAKE_CURRENT_LIST_DIR}/../build/deps/mingw-x86_64"
                       ABSOLUTE)
set(TARVIMEDIC_MINGW_DEPS "${_tarvimedic_mingw_deps}" CACHE PATH
    "Prefix of the Windows libraries that scripts/build-deps builds")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${TARVIMEDIC_MINGW_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# pkg-config reads only the prefix's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${TARVIMEDIC_MINGW_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
