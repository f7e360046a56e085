#include "support/scripted_stream.h"

namespace lanbeam::test {

std::expected<std::size_t, http::HttpError> ScriptedStream::read_some(char* buffer, std::size_t size,
                                                                      const http::Deadline&) {
  const std::string& first = script_.sends;
  const std::string& repeat = script_.then_repeats;
  std::size_t given = 0;
  while (given < size && (sent_ < first.size() || !repeat.empty())) {
    buffer[given++] = sent_ < first.size() ? first[sent_] : repeat[(sent_ - first.size()) % repeat.size()];
    ++sent_;
  }
  if (given > 0) return given;
  if (script_.then_fails) return std::unexpected(*script_.then_fails);
  return 0;
}

}  // namespace lanbeam::test
