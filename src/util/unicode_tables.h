#pragma once
// Unicode character properties, generated into generated/unicode_tables.cpp by
// scripts/gen-unicode-tables from the data in data/unicode/.

#include <cstdint>
#include <span>

namespace lanbeam::unicode {

// The order of the generator's BIDI_CLASSES.
enum class BidiClass : std::uint8_t {
  L,
  R,
  AL,
  EN,
  ES,
  ET,
  AN,
  CS,
  NSM,
  BN,
  B,
  S,
  WS,
  ON,
  LRE,
  LRO,
  RLE,
  RLO,
  PDF,
  LRI,
  RLI,
  FSI,
  PDI
};

// The order of the generator's JOINING_TYPES; U is non-joining.
enum class JoiningType : std::uint8_t { U, C, D, L, R, T };

// PRINTABLE: assigned, and neither a control, format, private-use or surrogate
// code point nor a separator.
enum CharFlag : std::uint8_t { CASED = 1, CASE_IGNORABLE = 2, MARK = 4, PRINTABLE = 8 };

// A code point's replacement: `length` code points from `offset` in the pool.
struct CodePointMapping {
  char32_t code_point;
  std::uint16_t offset;
  std::uint16_t length;
};

struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

struct UnicodeTables {
  // Runs of one value, as (first code point << 8 | value), ascending; each
  // run lasts until the next one starts.
  std::span<const std::uint32_t> combining_class;
  std::span<const std::uint32_t> bidi_class;
  std::span<const std::uint32_t> joining_type;
  std::span<const std::uint32_t> flags;
  // Ascending by code point.
  std::span<const CodePointMapping> decompositions;  // full canonical decomposition
  std::span<const CodePointMapping> lower_case;      // full lower case, unconditional
  std::span<const Composition> compositions;         // primary composites, by (first, second)
  std::span<const char32_t> pool;
};

extern const UnicodeTables TABLES;

}  // namespace lanbeam::unicode
