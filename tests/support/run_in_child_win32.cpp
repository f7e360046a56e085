// Windows has no fork: the child is a fresh copy of this test binary that runs
// the current test alone. The variable below tells it which call of the test
// to carry out and where to leave its text; it reaches that call by running
// the test from the start, so the test's code before the call must not depend
// on the results of earlier calls (those return nullopt in the child).

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/win32_text.h"
#include "support/process_env.h"
#include "support/run_in_child.h"
#include "support/temp_dir.h"

namespace lanbeam::test {
namespace {

constexpr const char* CHILD_VARIABLE = "LANBEAM_RUN_IN_CHILD";

std::string current_test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

// The position of this call among the test's calls, counted from 0.
int call_index(const std::string& test) {
  static std::string counted_test;
  static int next = 0;
  if (test != counted_test) {
    counted_test = test;
    next = 0;
  }
  return next++;
}

// In the child: carries out the named call, leaves its text in the file and
// ends the process without the test framework's exit handlers.
[[noreturn]] void child_main(const std::string& output, const std::function<std::string()>& body) {
  int status = 0;
  try {
    std::ofstream(output, std::ios::binary) << body();
  } catch (...) {
    status = 1;
  }
  std::_Exit(status);
}

// Starts this binary on `test` with the variable set to `call`; its standard
// streams go nowhere (its own test output would only clutter the parent's).
bool start_child(const std::string& test, const std::string& call, PROCESS_INFORMATION& process) {
  wchar_t exe[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return false;
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + platform::to_wide(test);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  set_process_env(CHILD_VARIABLE, call);
  const BOOL started =
      CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  set_process_env(CHILD_VARIABLE, std::nullopt);
  CloseHandle(nul);
  return started != 0;
}

}  // namespace

std::optional<std::string> run_in_child(const std::function<std::string()>& body, std::chrono::milliseconds timeout) {
  const std::string test = current_test_name();
  const int index = call_index(test);
  if (const char* call = std::getenv(CHILD_VARIABLE)) {
    // "index output-file"
    const std::string text = call;
    const auto blank = text.find(' ');
    if (blank != std::string::npos && text.substr(0, blank) == std::to_string(index))
      child_main(text.substr(blank + 1), body);
    return std::nullopt;
  }
  if (test.empty()) return std::nullopt;
  const TempDir dir;
  const std::string output = dir.path() + "\\child-output";
  PROCESS_INFORMATION process{};
  if (!start_child(test, std::to_string(index) + " " + output, process)) return std::nullopt;
  const bool finished = WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
  if (!finished) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10000);
  }
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (!finished || status != 0) return std::nullopt;
  return read_file(output);
}

}  // namespace lanbeam::test
