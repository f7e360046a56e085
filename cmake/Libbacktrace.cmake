# GCC's libbacktrace resolves the panic reporter's stack frames. It ships
# inside GCC: its header sits in GCC's private include folder, which clang
# (the fuzz build) must not search as a whole, so only the two headers are
# copied out, and the archive is linked by its full path.
#   lanbeam_use_libbacktrace(TARGET): TARGET compiles against the headers and
#   links the archive (publicly: a static library passes it on to the program).
function(lanbeam_use_libbacktrace target)
  execute_process(COMMAND gcc -print-file-name=include OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND gcc -print-file-name=libbacktrace.a OUTPUT_VARIABLE libbacktrace
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  foreach(needed ${gcc_include}/backtrace.h ${gcc_include}/backtrace-supported.h ${libbacktrace})
    if(NOT IS_ABSOLUTE "${needed}" OR NOT EXISTS "${needed}")
      message(FATAL_ERROR "libbacktrace not found: GCC gives '${needed}', which does not exist. The panic "
                          "reporter needs GCC's libbacktrace (backtrace.h and libbacktrace.a, shipped with GCC's "
                          "own packages, e.g. libgcc-12-dev on Debian).")
    endif()
  endforeach()
  file(COPY ${gcc_include}/backtrace.h ${gcc_include}/backtrace-supported.h
       DESTINATION ${PROJECT_BINARY_DIR}/libbacktrace-include)
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/libbacktrace-include)
  target_link_libraries(${target} PUBLIC ${libbacktrace})
endfunction()
