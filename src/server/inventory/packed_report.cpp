#include "server/inventory/packed_report.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/fatal.h"

namespace lanbeam::server::inventory {

namespace {

// The lists in the order they are packed, after the version.
constexpr std::array<std::vector<std::string> intake::Report::*, 3> LISTS = {
    &intake::Report::inet, &intake::Report::inet6, &intake::Report::ether};

// Lengths and counts in base 128, low digits first: one byte for what a
// report holds, with no limit of its own on a longer value.
void put_length(std::string& out, std::size_t length) {
  while (length >= 0x80) {
    out += static_cast<char>((length & 0x7f) | 0x80);
    length >>= 7;
  }
  out += static_cast<char>(length);
}

void put_text(std::string& out, std::string_view text) {
  put_length(out, text.size());
  out += text;
}

// Reads what put_* wrote. The bytes are only ever this file's own packing,
// so running out of them is a broken expectation, not bad input.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  std::size_t length() {
    std::size_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (rest_.empty()) fatal_stop("a packed report ends inside a length");
      const auto byte = static_cast<std::uint8_t>(rest_.front());
      rest_.remove_prefix(1);
      value |= static_cast<std::size_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }
  std::string_view text() {
    const std::size_t size = length();
    if (size > rest_.size()) fatal_stop("a packed report ends inside a value");
    const std::string_view value = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return value;
  }

 private:
  std::string_view rest_;
};

}  // namespace

PackedReport::PackedReport(const intake::Report& report) {
  std::size_t size = report.version.size() + 1;
  for (const auto list : LISTS) {
    size += 1;
    for (const auto& value : report.*list) size += value.size() + 1;
  }
  bytes_.reserve(size);
  put_text(bytes_, report.version);
  for (const auto list : LISTS) {
    put_length(bytes_, (report.*list).size());
    for (const auto& value : report.*list) put_text(bytes_, value);
  }
}

bool PackedReport::same_as(const intake::Report& report) const {
  Reader reader(bytes_);
  if (reader.text() != report.version) return false;
  for (const auto list : LISTS) {
    const auto& values = report.*list;
    if (reader.length() != values.size()) return false;
    for (const auto& value : values) {
      if (reader.text() != value) return false;
    }
  }
  return true;
}

intake::Report PackedReport::unpack(std::string host) const {
  Reader reader(bytes_);
  intake::Report report;
  report.host = std::move(host);
  report.version = std::string(reader.text());
  for (const auto list : LISTS) {
    auto& values = report.*list;
    values.resize(reader.length());
    for (auto& value : values) value = std::string(reader.text());
  }
  return report;
}

}  // namespace lanbeam::server::inventory
