# The portable build (TARVIMEDIC_PORTABLE, preset `portable`): the TarviMedic executable linked
# statically, the C library included, so that one file runs on any x86-64 Linux. Included from
# the top CMakeLists.txt before the libraries are found.
#
# - libcurl and c-ares come from the prefix that scripts/build-deps fills from Debian's source
#   packages (HTTP(S), Unix sockets, OpenSSL, zlib, c-ares: a static C library cannot load
#   the name-service modules that getaddrinfo would need).
# - Every other library is Debian's own static archive: find_* calls prefer `.a` files, and the
#   imported targets that point at a shared library (yaml-cpp's CMake package) are moved to the
#   static archive beside it at the end of configuring.
# - Libraries that only the tests use (cpp-httplib has no static archive) may stay shared; the
#   test executables link the C library dynamically, the TarviMedic executable never does.

set(TARVIMEDIC_DEPS_PREFIX "${PROJECT_SOURCE_DIR}/build/deps/linux-x86_64"
    CACHE PATH "Prefix of the libraries that scripts/build-deps builds")
if(NOT EXISTS "${TARVIMEDIC_DEPS_PREFIX}/lib/libcurl.a")
  message(FATAL_ERROR "No static libcurl in ${TARVIMEDIC_DEPS_PREFIX}: run scripts/build-deps "
                      "first (scripts/build-portable does both)")
endif()
list(PREPEND CMAKE_PREFIX_PATH "${TARVIMEDIC_DEPS_PREFIX}")
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .so)
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)

# The static archive that stands beside the shared library `location`, or nothing.
function(_tarvimedic_static_sibling out location)
  set(${out} "" PARENT_SCOPE)
  if(location MATCHES "^(.*)\\.so(\\.[0-9.]+)?$")
    set(archive "${CMAKE_MATCH_1}.a")
    if(EXISTS "${archive}")
      set(${out} "${archive}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Points every imported target of the top directory that names a shared library at the static
# archive beside it, when there is one.
function(_tarvimedic_prefer_static_imports)
  get_directory_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}" IMPORTED_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    set(suffixes "")
    if(configs)
      foreach(config ${configs})
        list(APPEND suffixes "_${config}")
      endforeach()
    endif()
    foreach(suffix "" ${suffixes})
      get_target_property(location ${target} IMPORTED_LOCATION${suffix})
      if(location)
        _tarvimedic_static_sibling(archive "${location}")
        if(archive)
          message(STATUS "Portable: ${target} from ${archive}")
          set_target_properties(${target} PROPERTIES IMPORTED_LOCATION${suffix} "${archive}")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# A static archive brings none of its own dependencies: add those that pkg-config lists as
# private for `package` (and for them in turn) to `target`, each as its static archive.
function(_tarvimedic_add_private_libraries target package)
  pkg_check_modules(_private QUIET ${package})
  if(NOT _private_FOUND)
    return()
  endif()
  set(libraries "")
  foreach(name ${_private_STATIC_LIBRARIES})
    if(name IN_LIST _private_LIBRARIES OR name STREQUAL "m")
      continue()
    endif()
    find_library(_tarvimedic_static_${name} NAMES lib${name}.a)
    if(_tarvimedic_static_${name})
      list(APPEND libraries "${_tarvimedic_static_${name}}")
    else()
      message(WARNING "Portable: no static lib${name}.a for ${package}; linking fails if it "
                      "is needed")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libraries)
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${libraries})
  message(STATUS "Portable: ${target} with ${libraries}")
endfunction()

# Runs once the whole project is configured and every target exists.
function(_tarvimedic_portable_finish)
  _tarvimedic_prefer_static_imports()
  if(TARGET LibArchive::LibArchive)
    _tarvimedic_add_private_libraries(LibArchive::LibArchive libarchive)
    # libarchive lists libxml2 as a plain library, so its own dependencies come separately.
    _tarvimedic_add_private_libraries(LibArchive::LibArchive libxml-2.0)
  endif()
  target_link_options(TarviMedic PRIVATE -static)
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _tarvimedic_portable_finish)
