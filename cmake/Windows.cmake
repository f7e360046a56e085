# What the Windows build uses in place of the Linux libraries.

# fmt in header-only mode: Debian's headers serve any compiler, its library
# only Linux. Only the fmt folder is copied out, as the host's include folder
# would put glibc's headers before the cross compiler's own.
file(COPY /usr/include/fmt DESTINATION ${PROJECT_BINARY_DIR}/fmt-include)
add_library(lanbeam_fmt INTERFACE)
target_include_directories(lanbeam_fmt SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/fmt-include)
target_compile_definitions(lanbeam_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt-header-only ALIAS lanbeam_fmt)

# One self-contained program: no runtime DLL to ship beside it.
add_link_options(-static)
# windows.h defines min and max as macros unless told not to.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)
# The system libraries the Windows files call into.
set(LANBEAM_WINDOWS_LIBRARIES iphlpapi ws2_32 secur32 crypt32 shell32)
