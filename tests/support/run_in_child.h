#pragma once
// Runs a piece of a test in a child process, so that it may change what the
// test process must keep (its network namespace, the one-time logger). On
// Linux the child is forked; on Windows it is a fresh copy of the test binary
// that runs the current test up to the call (see run_in_child_win32.cpp).

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lanbeam::test {

// Runs `body` in a child process and returns the text it produced; nullopt
// when the child threw, crashed or did not finish within `timeout` (it is then
// killed).
std::optional<std::string> run_in_child(const std::function<std::string()>& body,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace lanbeam::test
