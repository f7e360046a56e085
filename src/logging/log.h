#pragma once
// The process-wide logging facade every module logs through.
//
//   LB_INFO("starting lanbeam v{}", VERSION);
//
// A record whose level does not pass the process-wide maximum level costs one
// atomic load and is never formatted. Records emitted before a logger is
// installed are discarded (the maximum level starts at Off).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "logging/level.h"

namespace lanbeam::logging {

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  std::optional<std::string_view> file;
  std::optional<std::uint32_t> line;
};

// What the facade hands records to. Implementations must be safe to call
// from any thread.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void log(const Record& record) = 0;
  virtual void flush() = 0;
};

// The process-wide maximum level; records above it are dropped unformatted.
inline std::atomic<Level> max_level_state{Level::Off};

inline Level max_level() { return max_level_state.load(std::memory_order_relaxed); }
void set_max_level(Level level);

inline bool enabled(Level level) { return passes(level, max_level()); }

// Installs the process-wide logger. Succeeds once per process; later calls
// return false and leave the first logger in place.
bool install_logger(std::unique_ptr<Logger> logger);

// Hands a record to the installed logger, if any.
void emit(const Record& record);

// Formats and emits; callers go through the LB_* macros so the level check
// happens before any argument is formatted.
template <typename... Args>
void emit_formatted(Level level, std::string_view target, const char* file, std::uint32_t line,
                    fmt::format_string<Args...> format, Args&&... args) noexcept {
  // Logging never throws into its caller: a message that cannot be formatted
  // (no memory for it) is lost, nothing else.
  try {
    fmt::memory_buffer buffer;
    if constexpr (sizeof...(Args) == 1 && (std::is_convertible_v<const Args&, std::string_view> && ...)) {
      const fmt::string_view written(format);
      const std::string_view pattern(written.data(), written.size());
      // A message that is one ready text ("{}" and a string) is not copied.
      if (pattern == "{}") {
        emit(Record{level, target, std::string_view(args...), file, line});
        return;
      }
      // Plain words before one ready text at the end ("cfg: {}") are joined
      // as they are: reading the format at run time costs several times that.
      const std::string_view words = pattern.substr(0, pattern.size() - 2);
      if (pattern.ends_with("{}") &&
          std::none_of(words.begin(), words.end(), [](char c) { return c == '{' || c == '}'; })) {
        const std::string_view text(args...);
        buffer.append(words);
        buffer.append(text);
        emit(Record{level, target, std::string_view(buffer.data(), buffer.size()), file, line});
        return;
      }
    }
    fmt::format_to(fmt::appender(buffer), format, std::forward<Args>(args)...);
    emit(Record{level, target, std::string_view(buffer.data(), buffer.size()), file, line});
  } catch (...) {
  }
}

inline constexpr std::string_view PROGRAM_TARGET = "lanbeam";

}  // namespace lanbeam::logging

#define LB_LOG_TO(level, target, ...)                                                     \
  do {                                                                                    \
    if (::lanbeam::logging::enabled(level))                                               \
      ::lanbeam::logging::emit_formatted(level, target, __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

#define LB_LOG(level, ...) LB_LOG_TO(level, ::lanbeam::logging::PROGRAM_TARGET, __VA_ARGS__)
#define LB_ERROR(...) LB_LOG(::lanbeam::logging::Level::Error, __VA_ARGS__)
#define LB_WARN(...) LB_LOG(::lanbeam::logging::Level::Warn, __VA_ARGS__)
#define LB_INFO(...) LB_LOG(::lanbeam::logging::Level::Info, __VA_ARGS__)
#define LB_DEBUG(...) LB_LOG(::lanbeam::logging::Level::Debug, __VA_ARGS__)
#define LB_TRACE(...) LB_LOG(::lanbeam::logging::Level::Trace, __VA_ARGS__)
