# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged files, before the
# packages are made, for each program: lanbeam and lanbeam-server. The binary
# is shipped stripped; its debug information goes into a separate package,
# <program>-dbgsym, as
# /usr/lib/debug/.build-id/xx/yyyy.debug, where debuggers and the panic
# reporter's libbacktrace look for it by the binary's build ID. Stripped, the
# binary keeps a small xz-compressed table of its function names
# (.gnu_debugdata), which libbacktrace reads: without the debug package a
# panic's backtrace still names every function, only files and lines are
# missing.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "split_debug: ${command}: ${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# split(BINARY PACKAGE): strips BINARY, the staged program of PACKAGE, and
# makes PACKAGE-dbgsym.
function(split binary package)
  set(work "${CPACK_TOPLEVEL_DIRECTORY}/split-debug/${package}")
  set(dbgsym_root "${work}/${package}-dbgsym")
  file(REMOVE_RECURSE "${work}")

  run(readelf --notes "${binary}")
  if(NOT run_output MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "split_debug: ${binary} has no build ID")
  endif()
  set(build_id "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  set(debug_file "${dbgsym_root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  get_filename_component(debug_dir "${debug_file}" DIRECTORY)
  file(MAKE_DIRECTORY "${debug_dir}")

  run(objcopy --only-keep-debug --compress-debug-sections=zlib "${binary}" "${debug_file}")
  file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  # The function names: a symbol table of text symbols only, in an ELF file of
  # its own, compressed.
  execute_process(COMMAND nm --format=posix --defined-only "${binary}"
                  COMMAND awk "$2 ~ /^[TtWw]$/ { print $1 }"
                  OUTPUT_FILE "${work}/functions" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "split_debug: cannot list the functions of ${binary}")
  endif()
  run(objcopy --strip-all --remove-section=.comment --keep-symbols=${work}/functions "${debug_file}"
      "${work}/functions.elf")
  run(xz --force --keep "${work}/functions.elf")

  run(objcopy --strip-all --remove-section=.comment "${binary}")
  run(objcopy --add-section ".gnu_debugdata=${work}/functions.elf.xz" "${binary}")

  # The debug package, as Debian's dbgsym packages are made.
  run(dpkg --print-architecture)
  string(STRIP "${run_output}" arch)
  file(SIZE "${debug_file}" bytes)
  math(EXPR kib "(${bytes} + 1023) / 1024")
  file(MAKE_DIRECTORY "${dbgsym_root}/DEBIAN" "${dbgsym_root}/usr/share/doc")
  file(CREATE_LINK ${package} "${dbgsym_root}/usr/share/doc/${package}-dbgsym" SYMBOLIC)
  file(WRITE "${dbgsym_root}/DEBIAN/control"
       "Package: ${package}-dbgsym\n"
       "Source: lanbeam\n"
       "Version: ${CPACK_PACKAGE_VERSION}\n"
       "Auto-Built-Package: debug-symbols\n"
       "Architecture: ${arch}\n"
       "Maintainer: ${CPACK_PACKAGE_CONTACT}\n"
       "Installed-Size: ${kib}\n"
       "Depends: ${package} (= ${CPACK_PACKAGE_VERSION})\n"
       "Section: debug\n"
       "Priority: optional\n"
       "Description: debug symbols for ${package}\n"
       "Build-Ids: ${build_id}\n")
  file(MD5 "${debug_file}" md5)
  file(RELATIVE_PATH debug_path "${dbgsym_root}" "${debug_file}")
  file(WRITE "${dbgsym_root}/DEBIAN/md5sums" "${md5}  ${debug_path}\n")
  run(dpkg-deb --root-owner-group -Zxz --build "${dbgsym_root}"
      "${CPACK_PACKAGE_DIRECTORY}/${package}-dbgsym_${CPACK_PACKAGE_VERSION}_${arch}.ddeb")
endfunction()

# Each component's files are staged in a folder of its own.
foreach(program client:lanbeam server:lanbeam-server)
  string(REPLACE ":" ";" program "${program}")
  list(GET program 0 component)
  list(GET program 1 name)
  set(binary "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/${name}")
  if(NOT EXISTS "${binary}")
    message(FATAL_ERROR "split_debug: ${binary} was not staged")
  endif()
  split("${binary}" ${name})
endforeach()
