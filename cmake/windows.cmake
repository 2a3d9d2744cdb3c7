# The Windows build (preset `mingw`, cross-built with mingw-w64): one static executable that
# needs nothing but Windows' own DLLs. Included from the top CMakeLists.txt when WIN32, before
# the libraries are found; the libraries come from the prefix of scripts/build-deps.

if(NOT EXISTS "${TARVIMEDIC_MINGW_DEPS}/lib/libcurl.a")
  message(FATAL_ERROR "No Windows libraries in ${TARVIMEDIC_MINGW_DEPS}: run "
                      "scripts/build-deps mingw-x86_64 first (scripts/test-windows does both)")
endif()
list(PREPEND CMAKE_PREFIX_PATH "${TARVIMEDIC_MINGW_DEPS}")

# The window: Qt 6 for Windows from the prefix that scripts/build-deps mingw-x86_64 links as
# build/deps/qt6-mingw-x86_64, searched the way Qt's own qt.toolchain.cmake has it searched (the
# prefix as a root, its lib/cmake as a prefix path); its build tools (moc, rcc, uic) are the
# host's Qt of the same version.
set(TARVIMEDIC_MINGW_QT "${PROJECT_SOURCE_DIR}/build/deps/qt6-mingw-x86_64" CACHE PATH
    "Prefix of Qt 6 for Windows that scripts/build-deps provides")
if(TARVIMEDIC_BUILD_GUI)
  if(NOT EXISTS "${TARVIMEDIC_MINGW_QT}/lib/cmake/Qt6/Qt6Config.cmake")
    message(FATAL_ERROR "No Qt 6 for Windows in ${TARVIMEDIC_MINGW_QT}: run scripts/build-deps "
                        "mingw-x86_64 first, or configure with -DTARVIMEDIC_BUILD_GUI=OFF to "
                        "build the console program alone")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH "${TARVIMEDIC_MINGW_QT}")
  list(PREPEND CMAKE_PREFIX_PATH "${TARVIMEDIC_MINGW_QT}/lib/cmake")
endif()
# mingw-w64's zlib: the static archive, not the import library of its DLL (libz.dll.a, which
# the .a suffix also matches).
list(GET CMAKE_FIND_ROOT_PATH 0 _tarvimedic_mingw_root)
set(ZLIB_USE_STATIC_LIBS ON)
foreach(_variable ZLIB_LIBRARY ZLIB_LIBRARY_RELEASE)
  set(${_variable} "${_tarvimedic_mingw_root}/lib/libz.a" CACHE FILEPATH "" FORCE)
endforeach()

# Windows 10 interfaces; the libraries are static, so their headers must not ask for DLL
# imports.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX
                        PCRE2_STATIC LIBARCHIVE_STATIC CURL_STATICLIB)
# The C and C++ runtimes and winpthreads linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# GCC 12 reports a false -Wrestrict inside libstdc++'s string code at -O3 (GCC bug 105651).
add_compile_options(-Wno-restrict)
