// A line that finds no memory: only Linux can cap the address space of the
// process that writes it.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "logging/file_sink.h"
#include "platform/log_file.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/fatal.h"

namespace lanbeam::log {
namespace {

using lanbeam::test::read_file;
using lanbeam::test::TempDir;
using test::without_stamps;

const LogSettings SETTINGS = program_log_settings(TimeOffset{});

Record record(Level level, std::string_view message) { return {level, "lanbeam", message, "src/x.cpp", 7}; }

FileSink* panic_sink = nullptr;

// Limits the address space to what the process uses now plus `headroom`.
void limit_memory_growth(std::size_t headroom) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit rl{limit, limit};
  setrlimit(RLIMIT_AS, &rl);
}

TEST(FileSink, NoMemoryForALineLosesThatLineAndThePanicPathStillWrites) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports a failed allocation instead of throwing";
#endif
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  const std::string path = dir.path() + "/lanbeam.log";
  EXPECT_EXIT(
      {
        alarm(20);  // a hang ends the child rather than the test
        FileSink sink(platform::open_log_file(path.c_str()).value(), SETTINGS);
        panic_sink = &sink;
        // The panic hook writes through the same sink, as the program's does.
        set_panic_hook([](const PanicInfo& info) { panic_sink->write(record(Level::Error, info.message)); });
        install_terminate_handler();
        const std::string huge(64 << 20, 'x');
        limit_memory_growth(16 << 20);
        // Nothing may escape: an exception here would end the process.
        [&]() noexcept { sink.write(record(Level::Error, huge)); }();
        sink.write(record(Level::Info, "after"));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(without_stamps(read_file(path)), "[INFO] after\n");
}

}  // namespace
}  // namespace lanbeam::log
