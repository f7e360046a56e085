#include "config/decimal.h"

#include "util/ascii.h"

namespace lanbeam::config {

std::string_view decimal_error_message(DecimalError error) {
  switch (error) {
    case DecimalError::Empty:
      return "cannot parse integer from empty string";
    case DecimalError::InvalidDigit:
      return "invalid digit found in string";
    case DecimalError::TooLarge:
      return "number too large to fit in target type";
  }
  return "invalid digit found in string";
}

std::expected<std::uint64_t, DecimalError> parse_u64_decimal(std::string_view text) {
  if (text.empty()) return std::unexpected(DecimalError::Empty);
  if (text.front() == '+') {
    text.remove_prefix(1);
    // A lone sign has no digits, and that counts as a bad digit, not as empty.
    if (text.empty()) return std::unexpected(DecimalError::InvalidDigit);
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_ascii_digit(c)) return std::unexpected(DecimalError::InvalidDigit);
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::unexpected(DecimalError::TooLarge);
    }
  }
  return value;
}

}  // namespace lanbeam::config
