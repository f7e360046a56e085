#pragma once

#include <string>

namespace lanbeam::logging {

// Loads what resolving frames needs, so that a later capture does not
// depend on it; safe to call more than once.
void prepare_backtrace();

// The calling thread's stack, innermost frame first, one line per frame
// (inlined calls included): "  #N function at file:line", the location left
// out where unknown. `skip` drops that many innermost frames besides this
// function's own. No trailing line feed.
std::string capture_backtrace(int skip = 0);

}  // namespace lanbeam::logging
