#include "http/der.h"

namespace lanbeam::http {

std::optional<DerElement> DerReader::next() {
  const DerBytes at = rest_;
  rest_ = {};
  if (at.size() < 2 || (at[0] & 0x1F) == 0x1F) return std::nullopt;
  std::size_t header = 2;
  std::size_t size = at[1];
  if (size >= 0x80) {
    const std::size_t octets = size & 0x7F;
    if (octets == 0 || octets > 4 || at.size() < 2 + octets) return std::nullopt;
    size = 0;
    for (std::size_t i = 0; i < octets; ++i) size = (size << 8) | at[2 + i];
    header += octets;
  }
  if (at.size() - header < size) return std::nullopt;
  rest_ = at.subspan(header + size);
  return DerElement{at[0], at.subspan(header, size), at.first(header + size)};
}

}  // namespace lanbeam::http
