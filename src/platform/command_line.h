#pragma once
// The process's arguments as the program reads them: UTF-8 text.

#include <string>
#include <vector>

namespace lanbeam::platform {

// The arguments the process was started with, the program path first, each
// as UTF-8 bytes; `argc` and `argv` are main's. On Linux these are the bytes
// main got. On Windows main's copies went through the ANSI code page, which
// turns every character it cannot spell into '?', so the arguments are read
// again from the UTF-16 command line; an unpaired surrogate there comes out
// as bytes that are not valid UTF-8, which the parser refuses as it refuses
// invalid bytes on Linux.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace lanbeam::platform
