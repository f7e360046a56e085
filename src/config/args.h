#pragma once
// The command line: Args and the parser that fills it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lanbeam::config {

struct Args {
  std::optional<std::string> config;
  std::optional<std::string> url;
  std::optional<std::string> host;
  std::optional<std::uint64_t> interval;
};

// `Args { config: ..., url: ..., host: ..., interval: ... }`, with any password
// in the url masked.
std::string debug_text(const Args& args);

// What the command line asks for when it does not simply yield Args: text for
// standard output or standard error and the exit status.
struct CommandLineExit {
  std::string out;
  std::string err;
  int status;
};

// Reads the arguments (argv[0] first) left to right. Help, version and every
// malformed command line give a CommandLineExit instead of Args.
std::variant<Args, CommandLineExit> read_command_line(const std::vector<std::string>& argv);

// read_command_line over the process's arguments (main's, read as UTF-8 the
// way the OS keeps them: see platform/command_line.h). Help and version give
// status 0, every malformed command line 2; writing the text and exiting is
// the caller's.
std::variant<Args, CommandLineExit> parse_command_line(int argc, char** argv);

}  // namespace lanbeam::config
