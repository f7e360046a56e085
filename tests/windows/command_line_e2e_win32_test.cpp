// The Windows program's arguments as Windows hands them over: UTF-16 text.
// The program is started with a command line of our own making, so these
// cases do not depend on how wine converts the arguments of a Linux shell.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/win32_text.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace lanbeam::test {
namespace {

struct Outcome {
  DWORD status = 0;
  std::string err;  // standard error
};

// Runs lanbeam.exe on `arguments` (the command line after the program name)
// to its end, at most 30 seconds.
Outcome run_lanbeam(std::wstring_view arguments) {
  const TempDir dir;
  const std::string err_path = dir.path() + "\\err";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE err = CreateFileW(platform::to_wide_path(err_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(err, INVALID_HANDLE_VALUE);
  EXPECT_NE(nul, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = nul;
  startup.hStdError = err;
  std::wstring command = L"lanbeam.exe " + std::wstring(arguments);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(platform::to_wide_path(lanbeam_binary()).c_str(), command.data(), nullptr,
                                      nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(err);
  CloseHandle(nul);
  Outcome outcome;
  if (!started) {
    ADD_FAILURE() << "lanbeam.exe did not start: error " << GetLastError();
    return outcome;
  }
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "lanbeam.exe did not end within 30 s";
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10000);
  }
  GetExitCodeProcess(process.hProcess, &outcome.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  outcome.err = read_file(err_path);
  return outcome;
}

// A usage error names the refused value, so it shows the text the program
// read. None of these values can be spelt in any ANSI code page. Each command
// line ends the program before it sets up its log, whatever it reads.
TEST(WindowsCommandLine, ValuesArriveAsTheirUtf16TextAndUnpairedSurrogatesAreRefused) {
  constexpr std::string_view INVALID_UTF8 = "error: invalid UTF-8 was detected in one or more arguments\n";
  const struct {
    std::wstring_view arguments;
    std::string_view err_start;
  } cases[] = {
      {L"--interval p\u00e9\u65e5\U0001F600", "error: invalid value 'pé日😀' for '--interval <INTERVAL>'"},
      {L"\"--interval=\u0436 \u0444\"", "error: invalid value 'ж ф' for '--interval <INTERVAL>'"},
      {L"-i\u65e5", "error: invalid value '日' for '--interval <INTERVAL>'"},
      {L"--host p\xD800 --help", INVALID_UTF8},
      {L"--interval=\xDC00\xD800", INVALID_UTF8},
      {L"--host \xDE00 -V", INVALID_UTF8},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run_lanbeam(c.arguments);
    const std::string shown = platform::from_wide(c.arguments);
    EXPECT_EQ(outcome.status, 2u) << shown;
    EXPECT_EQ(outcome.err.substr(0, c.err_start.size()), c.err_start) << shown;
  }
}

}  // namespace
}  // namespace lanbeam::test
