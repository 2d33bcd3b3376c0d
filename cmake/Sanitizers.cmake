# Instrumented builds, each in a build folder of its own:
#   -DCABINET_SANITIZE=address,undefined   every target with AddressSanitizer and UBSan
#   -DCABINET_SANITIZE=thread              every target with ThreadSanitizer
#   -DCABINET_FUZZ=ON (clang only)         the libFuzzer targets of fuzz/, over a build whose
#                                          every target carries coverage, ASan and UBSan
# Any finding ends the program: nothing is recovered from, so a test that meets one fails
# instead of printing a report and passing.
include_guard(GLOBAL)

set(CABINET_SANITIZE "" CACHE STRING "Sanitizers for every target (address,undefined | thread)")
option(CABINET_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

if(CABINET_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CABINET_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage for the fuzzer's guidance in every library; the fuzz targets add libFuzzer's own
  # main when they link.
  if(NOT CABINET_SANITIZE)
    set(CABINET_SANITIZE address,undefined)
  endif()
  set(CABINET_SANITIZE fuzzer-no-link,${CABINET_SANITIZE})
endif()

if(CABINET_SANITIZE)
  string(REPLACE "," ";" sanitizers "${CABINET_SANITIZE}")
  if("thread" IN_LIST sanitizers AND "address" IN_LIST sanitizers)
    message(FATAL_ERROR "CABINET_SANITIZE: thread and address cannot be combined")
  endif()
  # Frame pointers and line tables make the reports' stacks readable.
  add_compile_options(-fsanitize=${CABINET_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${CABINET_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's uninitialised-value analysis runs after the instrumentation and then warns of values
    # inside the standard library's <regex> that the plain build proves initialised.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
