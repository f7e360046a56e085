#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "logging/console_sink.h"
#include "logging/dispatcher.h"
#include "logging/file_sink.h"
#include "platform/log_file.h"
#include "support/log_lines.h"
#include "support/output_pipe.h"
#include "support/temp_dir.h"

namespace lanbeam::logging {
namespace {

using lanbeam::test::read_file;
using lanbeam::test::TempDir;

const LogSettings SETTINGS = program_log_settings(TimeOffset{});

Record record(Level level, std::string_view message) { return {level, "lanbeam", message, "src/x.cpp", 7}; }

using test::without_stamps;

// The descriptor kind a FileSink owns and closes.
int open_append(const std::string& path) { return platform::open_log_file(path.c_str()).value(); }

using test::OutputPipe;

TEST(ConsoleSink, WritesRecordsWithinItsLevelInOrder) {
  OutputPipe pipe;
  ConsoleSink sink(Level::Info, SETTINGS, ColourMode::None, pipe.write_end());
  for (Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
    sink.write(record(level, level_name(level)));
  }
  EXPECT_EQ(without_stamps(pipe.drain()), "[ERROR] ERROR\n[WARN] WARN\n[INFO] INFO\n");
}

TEST(ConsoleSink, PassesLinesLongerThanItsBufferWhole) {
  OutputPipe pipe;
  ConsoleSink sink(Level::Info, SETTINGS, ColourMode::Ansi, pipe.write_end());
  const std::string message(ConsoleWriter::BUFFER_SIZE * 2 + 17, 'x');
  sink.write(record(Level::Info, message));
  sink.write(record(Level::Warn, "next"));
  EXPECT_EQ(without_stamps(pipe.drain()),
            "\x1b[0m\x1b[34m[INFO] \x1b[0m" + message + "\n\x1b[0m\x1b[33m[WARN] \x1b[0mnext\n");
}

TEST(FileSink, AppendsDebugAndAboveNeverTrace) {
  TempDir dir;
  const std::string path = dir.write_file("lanbeam.log", "earlier line\n");
  {
    FileSink sink(open_append(path), SETTINGS);
    EXPECT_EQ(sink.threshold(), Level::Debug);
    for (Level level : {Level::Trace, Level::Debug, Level::Info, Level::Error}) {
      sink.write(record(level, level_name(level)));
    }
  }
  EXPECT_EQ(without_stamps(read_file(path)), "earlier line\n[DEBUG] (1) lanbeam: DEBUG\n[INFO] INFO\n[ERROR] ERROR\n");
}

TEST(Sinks, ConsoleWithoutColourMatchesTheFileByteForByte) {
  TempDir dir;
  const std::string path = dir.path() + "/lanbeam.log";
  OutputPipe pipe;
  ConsoleSink console(Level::Debug, SETTINGS, ColourMode::None, pipe.write_end());
  FileSink file(open_append(path), SETTINGS);
  for (Level level : {Level::Error, Level::Info, Level::Debug}) {
    console.write(record(level, "same\ntwo lines"));
    file.write(record(level, "same\ntwo lines"));
  }
  const std::string console_text = without_stamps(pipe.drain());
  EXPECT_EQ(console_text, without_stamps(read_file(path)));
  EXPECT_NE(console_text.find("[DEBUG] (1) lanbeam: same\ntwo lines\n"), std::string::npos);
}

class RecordingSink : public LogSink {
 public:
  RecordingSink(std::string name, Level threshold, std::vector<std::string>* seen)
      : name_(std::move(name)), threshold_(threshold), seen_(seen) {}
  Level threshold() const override { return threshold_; }
  void write(const Record& r) override {
    if (passes_threshold(r.level)) seen_->push_back(name_ + ":" + std::string(r.message));
  }
  void flush() override {}

 private:
  std::string name_;
  Level threshold_;
  std::vector<std::string>* seen_;
};

TEST(LogDispatcher, TakesTheMostVerboseThresholdAndServesSinksInOrder) {
  struct Case {
    Level console, expected;
  };
  for (const auto& c : {Case{Level::Error, Level::Debug}, Case{Level::Info, Level::Debug},
                        Case{Level::Debug, Level::Debug}, Case{Level::Trace, Level::Trace}}) {
    std::vector<std::string> seen;
    std::vector<std::unique_ptr<LogSink>> sinks;
    sinks.push_back(std::make_unique<RecordingSink>("console", c.console, &seen));
    sinks.push_back(std::make_unique<RecordingSink>("file", Level::Debug, &seen));
    LogDispatcher dispatcher(std::move(sinks));
    EXPECT_EQ(dispatcher.threshold(), c.expected);
  }

  std::vector<std::string> seen;
  std::vector<std::unique_ptr<LogSink>> sinks;
  sinks.push_back(std::make_unique<RecordingSink>("console", Level::Info, &seen));
  sinks.push_back(std::make_unique<RecordingSink>("file", Level::Debug, &seen));
  LogDispatcher dispatcher(std::move(sinks));
  dispatcher.log(record(Level::Info, "i"));
  dispatcher.log(record(Level::Debug, "d"));
  dispatcher.log(record(Level::Trace, "t"));
  EXPECT_EQ(seen, (std::vector<std::string>{"console:i", "file:i", "file:d"}));
}

}  // namespace
}  // namespace lanbeam::logging
