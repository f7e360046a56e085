# The committed generated files (scripts/regen rewrites them all) checked by
# CTest against what they are made from, each through its generator.
#   src/http/generated/root_certificates.cpp    scripts/gen-root-certs
#   src/http/generated/public_suffix_list.cpp   scripts/gen-public-suffixes
#   src/util/generated/unicode_tables.cpp,
#   src/url/generated/idna_table.cpp            scripts/gen-unicode-tables
#   cmake/generated/hot-symbols.txt             scripts/gen-symbol-order
# The data do not change with the build, so a sanitizer build leaves the
# checks to the ordinary one.
if(NOT LANBEAM_OS STREQUAL "linux" OR LANBEAM_SANITIZE)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(scripts ${PROJECT_SOURCE_DIR}/scripts)

add_test(NAME GenRootCerts.Generator COMMAND Python3::Interpreter ${scripts}/gen_root_certs_test.py)
add_test(NAME GenRootCerts.CommittedOutputIsCurrent COMMAND Python3::Interpreter ${scripts}/gen-root-certs --check)
add_test(NAME GenPublicSuffixes.Generator COMMAND Python3::Interpreter ${scripts}/gen_public_suffixes_test.py)
add_test(NAME GenPublicSuffixes.CommittedOutputIsCurrent COMMAND Python3::Interpreter ${scripts}/gen-public-suffixes
                                                                 --check)
# Reads the Unicode properties package under node (scripts/test installs nodejs).
add_test(NAME GenUnicodeTables.CommittedOutputIsCurrent COMMAND Python3::Interpreter ${scripts}/gen-unicode-tables
                                                                --check)
set_tests_properties(GenUnicodeTables.CommittedOutputIsCurrent PROPERTIES TIMEOUT 600)

# The symbol order comes from a profiling run as root, too slow for a test.
# What can go stale without one is checked instead: the list still says where
# it comes from, and every function it names is still in the program (a
# renamed or removed function is one the link no longer places).
if(TARGET lanbeam AND LANBEAM_LINK STREQUAL "static" AND LANBEAM_LLD)
  add_test(NAME GenSymbolOrder.ListedFunctionsExist COMMAND bash ${scripts}/gen-symbol-order --check
                                                            $<TARGET_FILE:lanbeam> ${CMAKE_NM})
endif()
