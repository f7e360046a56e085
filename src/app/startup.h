#pragma once

namespace lanbeam::app {

// The program: the command line, start-up in its fixed order, then the
// update loop, which ends only with an error. Returns the process's exit
// status: the command line's own for help, version and a malformed command
// line (its text written to standard output or error), else 1 with the
// report of the error that ended the program on standard error.
int run(int argc, char** argv);

}  // namespace lanbeam::app
