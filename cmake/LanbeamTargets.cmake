# Warnings, sanitizers and the helpers every source folder uses to add its
# sources, tests, fuzzers and benchmarks to the shared targets.

find_package(Threads REQUIRED)
if(LANBEAM_OS STREQUAL "win32")
  include(cmake/Windows.cmake)
else()
  find_package(fmt REQUIRED)
  # How the program is linked (see README, "Linking"): static is one
  # self-contained binary (fastest start, least memory; names resolve through
  # /etc/hosts and DNS only); dynamic uses the system's shared libraries.
  set(LANBEAM_LINK "static" CACHE STRING "static or dynamic")
  set_property(CACHE LANBEAM_LINK PROPERTY STRINGS static dynamic)
  if(LANBEAM_SANITIZE OR LANBEAM_FUZZ)
    set(LANBEAM_LINK "dynamic")
  endif()
  if(LANBEAM_LINK STREQUAL "static")
    set(OPENSSL_USE_STATIC_LIBS TRUE)
    # A build folder first configured for shared libraries has them cached.
    foreach(var OPENSSL_SSL_LIBRARY OPENSSL_CRYPTO_LIBRARY)
      if(${var} MATCHES "\\.so")
        unset(${var} CACHE)
      endif()
    endforeach()
  endif()
  find_package(OpenSSL 3 REQUIRED)
endif()

add_compile_options(-Wall -Wextra -Wpedantic)
# GCC 12 at -O2/-O3 reports impossible overlaps inside std::string's own
# copies (-Wrestrict false positives in <bits/char_traits.h>); they say nothing
# about our code and would fail the -Werror build. (clang has no such check.)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-restrict)
endif()
# Unused functions and data are left out of the binary.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)
if(LANBEAM_WERROR)
  add_compile_options(-Werror)
endif()
# Source locations in log records and backtraces read "src/...", not the
# absolute path of whoever built the binary.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")

if(LANBEAM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(LANBEAM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LANBEAM_FUZZ needs clang (configure with CXX=clang++-16)")
  endif()
  # libstdc++ 12 only offers <expected> when __cpp_concepts is 202002L; clang 16
  # implements what <expected> needs but still reports an older value.
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# lanbeam_sources(files...): program code, compiled into the library of the
# folder's layer (LANBEAM_LIBRARY, set by src/CMakeLists.txt).
function(lanbeam_sources)
  target_sources(${LANBEAM_LIBRARY} PRIVATE ${ARGN})
endfunction()

# lanbeam_tests(files...): GoogleTest sources, linked into the one test binary.
function(lanbeam_tests)
  if(LANBEAM_TESTS)
    target_sources(lanbeam_tests PRIVATE ${ARGN})
  endif()
endfunction()

# lanbeam_linux_tests(files...): tests that need Linux itself (network
# namespaces and the loopback servers in them, OpenSSL, FIFOs, symbolic links,
# raw environment bytes, resource limits); the Windows build leaves them out.
# By convention such a file is name_linux_test.cpp beside the name_test.cpp
# that runs everywhere.
function(lanbeam_linux_tests)
  if(LANBEAM_OS STREQUAL "linux")
    lanbeam_tests(${ARGN})
  endif()
endfunction()

# lanbeam_fuzzer(name file): a libFuzzer target fuzz_<name>, built with LANBEAM_FUZZ=ON.
function(lanbeam_fuzzer name file)
  if(LANBEAM_FUZZ)
    add_executable(fuzz_${name} ${file})
    target_link_libraries(fuzz_${name} PRIVATE ${LANBEAM_LIBRARY})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    # scripts/fuzz looks for fuzz_* in the top of the build folder.
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  endif()
endfunction()

# lanbeam_benchmark(name files...): a Google Benchmark program bench_<name>.
function(lanbeam_benchmark name)
  if(LANBEAM_BENCH AND NOT LANBEAM_FUZZ)
    find_package(benchmark REQUIRED)
    add_executable(bench_${name} ${ARGN})
    target_link_libraries(bench_${name} PRIVATE lanbeam_core lanbeam_test_support benchmark::benchmark_main)
    set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  endif()
endfunction()
