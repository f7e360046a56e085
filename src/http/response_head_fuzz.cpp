// libFuzzer target: arbitrary bytes as a response head, its end found first
// as the client finds it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/response_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto end = lanbeam::http::find_head_end(bytes, size / 3);
  if (end && *end > size) std::abort();
  const auto whole_end = lanbeam::http::find_head_end(bytes);
  if (!whole_end) return 0;
  if (*whole_end > size || bytes[*whole_end - 1] != '\n') std::abort();
  // A search that starts later finds this end or a later one.
  if (end && *end < *whole_end) std::abort();
  const auto parsed = lanbeam::http::parse_response_head(bytes.substr(0, *whole_end));
  if (!parsed) return 0;
  const auto& head = *parsed;
  if (head.size != *whole_end) std::abort();
  if (head.status < 100 || head.status > 999) std::abort();
  for (const auto& [name, value] : head.headers)
    if (name.empty() || value.find_first_of("\r\n") != std::string::npos) std::abort();
  // The field readers take any value the parser lets through.
  (void)lanbeam::http::content_length(head.headers);
  (void)lanbeam::http::has_token(head.headers, "connection", "close");
  // A head parses only when its first bytes may begin a response.
  if (!lanbeam::http::may_begin_response(bytes.substr(0, size / 2))) std::abort();
  return 0;
}
