#include "url/punycode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace lanbeam::url {
namespace {

constexpr std::uint32_t BASE = 36, T_MIN = 1, T_MAX = 26, SKEW = 38, DAMP = 700, INITIAL_BIAS = 72, INITIAL_N = 0x80;
constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
constexpr char DELIMITER = '-';

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / DAMP : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((BASE - T_MIN) * T_MAX) / 2) {
    delta /= BASE - T_MIN;
    k += BASE;
  }
  return k + (BASE - T_MIN + 1) * delta / (delta + SKEW);
}

std::optional<std::uint32_t> digit_value(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return std::nullopt;
}

char digit_char(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  return k <= bias ? T_MIN : k >= bias + T_MAX ? T_MAX : k - bias;
}

// Marks on the positions 0 .. size-1 (a Fenwick tree): how many marked
// positions lie before a given one, and where the k-th marked one is, each in
// O(log size). Bootstring counts and inserts by such ranks; doing either by
// walking the label would make a label of n code points cost n² steps.
class Marks {
 public:
  Marks(std::size_t size, bool all_marked) : tree_(size + 1, 0) {
    if (!all_marked) return;
    // Each node covers (i - lowbit(i), i]: built bottom-up in one pass.
    for (std::size_t i = 1; i <= size; ++i) {
      ++tree_[i];
      if (const std::size_t up = i + (i & -i); up <= size) tree_[up] += tree_[i];
    }
  }

  void mark(std::size_t pos) {
    for (std::size_t i = pos + 1; i < tree_.size(); i += i & -i) ++tree_[i];
  }
  void unmark(std::size_t pos) {
    for (std::size_t i = pos + 1; i < tree_.size(); i += i & -i) --tree_[i];
  }

  std::uint32_t marked_before(std::size_t pos) const {
    std::uint32_t count = 0;
    for (std::size_t i = pos; i > 0; i -= i & -i) count += tree_[i];
    return count;
  }

  // The position of the marked one with `rank` marked ones before it
  // (rank < the number marked).
  std::size_t find(std::uint32_t rank) const {
    std::size_t pos = 0;
    for (std::size_t step = std::bit_floor(tree_.size() - 1); step > 0; step >>= 1) {
      if (pos + step < tree_.size() && tree_[pos + step] <= rank) {
        pos += step;
        rank -= tree_[pos];
      }
    }
    return pos;
  }

 private:
  std::vector<std::uint32_t> tree_;
};

struct Insertion {
  char32_t code_point;
  std::uint32_t index;  // where it went in the text as it was then
};

// The text the insertions build from `basic`. The last insertion keeps its
// index in the end result; each earlier one takes the slot of its index
// among those the later ones left free; the basic characters fill the rest.
std::u32string place(std::u32string_view basic, const std::vector<Insertion>& insertions) {
  const std::size_t size = basic.size() + insertions.size();
  std::u32string out(size, 0);
  std::vector<bool> taken(size, false);
  Marks free_slots(size, true);
  for (auto it = insertions.rbegin(); it != insertions.rend(); ++it) {
    const std::size_t slot = free_slots.find(it->index);
    out[slot] = it->code_point;
    taken[slot] = true;
    free_slots.unmark(slot);
  }
  auto next_basic = basic.begin();
  for (std::size_t slot = 0; slot < size; ++slot) {
    if (!taken[slot]) out[slot] = *next_basic++;
  }
  return out;
}

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string basic;
  // Everything before the last delimiter is copied as is; a delimiter at the
  // very start belongs to the encoded part.
  const std::size_t delimiter = input.rfind(DELIMITER);
  std::size_t pos = 0;
  if (delimiter != std::string_view::npos && delimiter > 0) {
    for (const char c : input.substr(0, delimiter)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      basic += static_cast<char32_t>(c);
    }
    pos = delimiter + 1;
  }
  std::vector<Insertion> insertions;
  std::uint32_t n = INITIAL_N, i = 0, bias = INITIAL_BIAS;
  while (pos < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = BASE;; k += BASE) {
      if (pos >= input.size()) return std::nullopt;
      const auto digit = digit_value(input[pos++]);
      if (!digit || *digit > (MAX - i) / w) return std::nullopt;
      i += *digit * w;
      const std::uint32_t t = threshold(k, bias);
      if (*digit < t) break;
      if (w > MAX / (BASE - t)) return std::nullopt;
      w *= BASE - t;
    }
    const auto length = static_cast<std::uint32_t>(basic.size() + insertions.size() + 1);
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > MAX - n) return std::nullopt;
    n += i / length;
    i %= length;
    if (n > 0x10FFFF) return std::nullopt;
    insertions.push_back({static_cast<char32_t>(n), i});
    ++i;
  }
  return place(basic, insertions);
}

std::optional<std::string> punycode_encode(std::u32string_view label) {
  std::string out;
  // The positions not yet encoded, ordered by code point and then by
  // position: the order in which the encoder visits them.
  std::vector<std::pair<char32_t, std::uint32_t>> pending;
  Marks handled_at(label.size(), false);
  for (std::size_t pos = 0; pos < label.size(); ++pos) {
    if (label[pos] < 0x80) {
      out += static_cast<char>(label[pos]);
      handled_at.mark(pos);
    } else {
      pending.emplace_back(label[pos], static_cast<std::uint32_t>(pos));
    }
  }
  std::sort(pending.begin(), pending.end());
  const auto basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out += DELIMITER;
  // delta grows by one for every code point below n that the encoder passes
  // between two code points it writes; marked_before counts those at once.
  // The encoding fails once delta passes the 32-bit limit, so the sum is
  // taken in 64 bits and checked.
  const auto add = [](std::uint32_t& delta, std::uint64_t more) {
    if (delta + more > MAX) return false;
    delta = static_cast<std::uint32_t>(delta + more);
    return true;
  };
  std::uint32_t n = INITIAL_N, delta = 0, bias = INITIAL_BIAS;
  for (auto group = pending.begin(); group != pending.end();) {
    const std::uint32_t m = group->first;
    if ((m - n) > (MAX - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    const std::uint32_t below_n = handled;
    std::uint32_t passed = 0;  // code points below n before the last one written
    auto end = group;
    for (; end != pending.end() && end->first == n; ++end) {
      const std::uint32_t before = handled_at.marked_before(end->second);
      if (!add(delta, before - passed)) return std::nullopt;
      passed = before;
      std::uint32_t q = delta;
      for (std::uint32_t k = BASE;; k += BASE) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out += digit_char(t + (q - t) % (BASE - t));
        q = (q - t) / (BASE - t);
      }
      out += digit_char(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    if (!add(delta, below_n - passed)) return std::nullopt;
    for (; group != end; ++group) handled_at.mark(group->second);
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace lanbeam::url
