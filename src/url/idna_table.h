#pragma once
// The IDNA mapping table, generated into generated/idna_table.cpp by
// scripts/gen-unicode-tables from the data in data/unicode/.

#include <cstdint>
#include <span>

namespace lanbeam::url {

// The order of the generator's IDNA_STATUSES.
enum class IdnaStatus : std::uint8_t { VALID, MAPPED, IGNORED, DISALLOWED, DEVIATION };

// A run of code points with one status, from `first_and_status >> 3` up to the
// next row; each code point of a mapped row maps to `length` code points from
// `offset` in the pool.
struct IdnaRow {
  std::uint32_t first_and_status;
  std::uint16_t offset;
  std::uint16_t length;
};

struct IdnaTable {
  std::span<const IdnaRow> rows;
  std::span<const char32_t> pool;
};

extern const IdnaTable IDNA_TABLE;

}  // namespace lanbeam::url
