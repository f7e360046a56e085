#include "http/public_suffix.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace lanbeam::http {
namespace {

// Whether `rule` is a line of sorted lines: a binary search over the text,
// each probe widened to the line it falls in.
bool has_line(std::string_view lines, std::string_view rule) {
  std::size_t low = 0;
  std::size_t high = lines.size();  // [low, high) holds whole lines
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const std::size_t newline_before = middle == 0 ? std::string_view::npos : lines.rfind('\n', middle - 1);
    const std::size_t start =
        newline_before == std::string_view::npos || newline_before < low ? low : newline_before + 1;
    const std::size_t end = lines.find('\n', start);
    const std::string_view line = lines.substr(start, end - start);
    if (line == rule) return true;
    if (rule < line)
      high = start;
    else
      low = end + 1;
  }
  return false;
}

bool has_rule(std::string_view rule) {
  const auto blocks = public_suffix_rules();
  // Only the last block whose first line is not after the rule can hold it.
  const auto after = std::ranges::upper_bound(blocks, rule, {},
                                              [](std::string_view block) { return block.substr(0, block.find('\n')); });
  return after != blocks.begin() && has_line(*std::prev(after), rule);
}

}  // namespace

bool is_public_suffix(std::string_view domain) {
  const std::size_t dot = domain.find('.');
  if (dot == std::string_view::npos) return true;
  if (has_rule("!" + std::string(domain))) return false;
  return has_rule(domain) || has_rule("*" + std::string(domain.substr(dot)));
}

}  // namespace lanbeam::http
