# SDL 1.2 as the imported target PkgConfig::SDL, visible to every folder of the build.
# Included by each subsystem that talks to SDL; the first inclusion finds it.
include_guard(GLOBAL)
if(EMSCRIPTEN)
  # The browser's SDL is Emscripten's own, its headers in the compiler's sysroot and its code
  # linked in by default. pkg-config would find the host's SDL and its headers instead.
  add_library(PkgConfig::SDL INTERFACE IMPORTED GLOBAL)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET GLOBAL sdl)
