// What a log record costs: rendering a line, a Debug record that only the
// file takes, and a record above the maximum level (which must cost no
// formatting at all).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "logging/console_sink.h"
#include "logging/dispatcher.h"
#include "logging/file_sink.h"
#include "logging/log.h"
#include "logging/render.h"
#include "support/counts_formatting.h"

namespace lanbeam::logging {
namespace {

using test::CountsFormatting;

const LogSettings SETTINGS = program_log_settings(*TimeOffset::from_seconds(3600));

void render(benchmark::State& state, Level level, ColourMode mode) {
  const Record record{level, "lanbeam", "DNS update response: Response { status: 200 }", "src/update/update.cpp", 42};
  BufferLineWriter out;
  for (auto _ : state) {
    out.buffer.clear();
    benchmark::DoNotOptimize(render_log_line(record, SETTINGS, out, mode));
  }
}

void BM_RenderInfoLine(benchmark::State& state) { render(state, Level::Info, ColourMode::None); }
void BM_RenderInfoLineAnsi(benchmark::State& state) { render(state, Level::Info, ColourMode::Ansi); }
void BM_RenderTraceLine(benchmark::State& state) { render(state, Level::Trace, ColourMode::None); }
BENCHMARK(BM_RenderInfoLine);
BENCHMARK(BM_RenderInfoLineAnsi);
BENCHMARK(BM_RenderTraceLine);

// A temporary directory for the log file, removed when the program ends.
struct BenchDir {
  BenchDir() {
    char pattern[] = "/tmp/lanbeam-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path = pattern;
  }
  ~BenchDir() {
    unlink((path + "/lanbeam.log").c_str());
    rmdir(path.c_str());
  }
  std::string path;
};

// The program's logger with the console at Info (stderr, which a Debug record
// never reaches) and the file in a temporary directory, installed once.
std::string install_program_logger() {
  static const BenchDir dir;
  static const std::string path = [] {
    const std::string file = dir.path + "/lanbeam.log";
    std::vector<std::unique_ptr<LogSink>> sinks;
    sinks.push_back(std::make_unique<ConsoleSink>(Level::Info, SETTINGS, ColourMode::Ansi));
    sinks.push_back(
        std::make_unique<FileSink>(open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644), SETTINGS));
    auto dispatcher = std::make_unique<LogDispatcher>(std::move(sinks));
    const Level threshold = dispatcher->threshold();
    if (!install_logger(std::move(dispatcher))) std::abort();
    set_max_level(threshold);
    return file;
  }();
  return path;
}

void BM_DebugRecordToFileOnly(benchmark::State& state) {
  const std::string path = install_program_logger();
  std::uint64_t cycle = 0;
  for (auto _ : state) LB_DEBUG("cycle {} done, pause {} s", ++cycle, 600);
  state.SetItemsProcessed(state.iterations());
  truncate(path.c_str(), 0);
}
BENCHMARK(BM_DebugRecordToFileOnly);

void BM_RecordAboveMaxLevel(benchmark::State& state) {
  install_program_logger();
  CountsFormatting::count = 0;
  for (auto _ : state) LB_TRACE("never formatted: {}", CountsFormatting{});
  state.counters["formatted"] = CountsFormatting::count;
  if (CountsFormatting::count != 0) state.SkipWithError("a Trace record above the maximum level was formatted");
}
BENCHMARK(BM_RecordAboveMaxLevel);

}  // namespace
}  // namespace lanbeam::logging
