# Finds libgcrypt (and libgpg-error, which it needs) as Gcrypt::Gcrypt:
# through pkg-config when it knows the library, else by plain search, which
# also finds the static libraries of a cross toolchain's sysroot.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(PC_GCRYPT QUIET IMPORTED_TARGET libgcrypt)
endif()

if(PC_GCRYPT_FOUND)
  set(Gcrypt_FOUND TRUE)
  if(NOT TARGET Gcrypt::Gcrypt)
    add_library(Gcrypt::Gcrypt INTERFACE IMPORTED)
    target_link_libraries(Gcrypt::Gcrypt INTERFACE PkgConfig::PC_GCRYPT)
  endif()
else()
  find_path(Gcrypt_INCLUDE_DIR gcrypt.h)
  # The Windows edition links everything in: the static archives, not the
  # import libraries of the DLLs.
  set(saved_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
  if(WIN32)
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  endif()
  find_library(Gcrypt_LIBRARY NAMES gcrypt libgcrypt)
  find_library(GpgError_LIBRARY NAMES gpg-error libgpg-error)
  set(CMAKE_FIND_LIBRARY_SUFFIXES ${saved_suffixes})
  include(FindPackageHandleStandardArgs)
  find_package_handle_standard_args(Gcrypt
    REQUIRED_VARS Gcrypt_LIBRARY GpgError_LIBRARY Gcrypt_INCLUDE_DIR)
  if(Gcrypt_FOUND AND NOT TARGET Gcrypt::Gcrypt)
    add_library(Gcrypt::Gcrypt INTERFACE IMPORTED)
    set(gcrypt_libs ${Gcrypt_LIBRARY} ${GpgError_LIBRARY})
    if(WIN32)
      list(APPEND gcrypt_libs ws2_32)  # libgpg-error's sockets
    endif()
    target_include_directories(Gcrypt::Gcrypt INTERFACE ${Gcrypt_INCLUDE_DIR})
    target_link_libraries(Gcrypt::Gcrypt INTERFACE ${gcrypt_libs})
  endif()
endif()
