# SDL 1.2 as the imported target PkgConfig::SDL, visible to every folder of the build.
# Included by each subsystem that talks to SDL; the first inclusion finds it.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET GLOBAL sdl)
