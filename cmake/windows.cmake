# The Windows build (preset `mingw`, cross-built with mingw-w64): one static executable that
# needs nothing but Windows' own DLLs. Included from the top CMakeLists.txt when WIN32, before
# the libraries are found; the libraries come from the prefix of scripts/build-deps.

if(NOT EXISTS "${TARVIMEDIC_MINGW_DEPS}/lib/libcurl.a")
  message(FATAL_ERROR "No Windows libraries in ${TARVIMEDIC_MINGW_DEPS}: run "
                      "scripts/build-deps mingw-x86_64 first (scripts/test-windows does both)")
endif()
list(PREPEND CMAKE_PREFIX_PATH "${TARVIMEDIC_MINGW_DEPS}")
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
