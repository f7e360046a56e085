#include "config/ini_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "util/ascii.h"
#include "util/utf8.h"

// Choices for lines the file format leaves open, each made so that a stray
// line costs as little as possible:
// - ";" or "#" after leading blanks still starts a comment line: people indent
//   comments, and reading "  # note" as a key line would only ever find no
//   separator anyway.
// - A non-blank line without "=" or ":" is ignored rather than making the
//   whole file malformed; one stray word must not throw away every setting.
// - Text after a section header's "]" on the same line is ignored, except a
//   ";" or "#" directly after the "]", which makes the file malformed.
// - A lone carriage return does not end a line; like every Unicode White_Space
//   character it is trimmed from the ends of names and values.
// - A section name, like a quoted value, runs up to the next "]", which may
//   lie on a later line; without one the file is malformed.
// - A last line of blanks without a line break is a blank line.
// - Whitespace trimming removes only whitespace written as itself: a
//   character written as an escape is always kept, so "\x0020" or "\ " can
//   start or end a value.
// Every character is looked at once, so parsing is linear in the text's length.
// A text read in pieces holds only a small window of itself and whatever the
// reading keeps, so memory does not grow with the text.

namespace lanbeam::config {
namespace {

constexpr char LINE_FEED = '\n';

// Byte length of the Unicode White_Space character at the start of `text`
// (not empty), or 0.
std::size_t whitespace_at(std::string_view text) {
  // U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
  static constexpr std::array<std::string_view, 19> MULTI_BYTE = {
      "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83",
      "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a",
      "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
  };
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c < 0xc2) return 0;
  for (const std::string_view ws : MULTI_BYTE) {
    if (text.starts_with(ws)) return ws.size();
  }
  return 0;
}

// Byte length of the character at the start of `text`; 1 for a byte that
// starts no valid UTF-8 sequence, so that any input is still walked byte by
// byte.
std::size_t char_length(std::string_view text) {
  const Utf8Char c = decode_utf8(text, 0);
  return c.valid ? c.length : 1;
}

// No limit on what a TrimmedText stores.
constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();

// A name or value being collected: whitespace written as itself is dropped at
// the end (and, unless told otherwise, at the start); everything else stays.
// Only the first `limit` bytes are stored: a text that will not be kept
// costs no memory however long it is, and one known to be wanted only if it
// is short (a section or key name being looked for) costs at most `limit`.
class TrimmedText {
 public:
  explicit TrimmedText(bool trim_leading, std::size_t limit = UNLIMITED) : trim_leading_(trim_leading), limit_(limit) {}

  void literal(std::string_view ch, bool is_whitespace) {
    if (is_whitespace && trim_leading_ && length_ == 0) return;
    append(ch);
    if (!is_whitespace) keep_ = length_;
  }
  void kept(std::string_view ch) {
    append(ch);
    keep_ = length_;
  }
  bool empty() const { return keep_ == 0; }
  // The text, or nullopt when it is longer than the limit.
  std::optional<std::string> finish() && {
    if (keep_ > limit_) return std::nullopt;
    text_.resize(keep_);
    return std::move(text_);
  }

 private:
  void append(std::string_view ch) {
    // Once past the limit nothing more is stored, so what is stored is
    // always the text's beginning.
    if (length_ + ch.size() <= limit_) text_ += ch;
    length_ += ch.size();
  }

  bool trim_leading_;
  std::size_t limit_;
  std::string text_;
  std::size_t length_ = 0;  // bytes collected, stored or not
  std::size_t keep_ = 0;    // length up to the last character that is kept
};

using Step = std::expected<void, IniMalformed>;

class Parser {
 public:
  // Over a whole text, keeping everything.
  explicit Parser(std::string_view text) : text_(text) {}
  // Over a text read in pieces, keeping only what `selection` names.
  Parser(IniInput& input, const IniSelection& selection) : input_(&input), selection_(&selection) {}

  std::expected<IniDocument, IniMalformed> run() {
    auto result = read_all();
    if (input_failed_) return fail(line_, "the text could not be read");
    return result;
  }

 private:
  static constexpr std::size_t PIECE_SIZE = 65'536;
  // The most any step looks ahead: "\x" and four hexadecimal digits.
  static constexpr std::size_t LOOKAHEAD = 6;

  std::expected<IniDocument, IniMalformed> read_all() {
    while (true) {
      skip_blanks();
      if (at_end()) break;
      const char c = text_[pos_];
      Step step;
      if (c == LINE_FEED) {
        consume_line_feed();
      } else if (c == ';' || c == '#') {
        skip_rest_of_line();
      } else if (c == '[') {
        step = read_header();
      } else {
        step = read_key_line();
      }
      if (!step) return std::unexpected(std::move(step.error()));
    }
    return std::move(doc_);
  }

  // Reads the next piece behind what is left of the window; false at the end
  // of the text. Whole texts have no more pieces.
  bool more() {
    if (input_ == nullptr || input_done_) return false;
    buffer_.erase(0, pos_);
    pos_ = 0;
    const std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + PIECE_SIZE);
    const std::optional<std::size_t> n = input_->read(std::span(buffer_).subspan(old_size));
    buffer_.resize(old_size + n.value_or(0));
    text_ = buffer_;
    if (!n) input_failed_ = true;
    if (n.value_or(0) == 0) input_done_ = true;
    return !input_done_;
  }

  // The text from the current position, at least `n` bytes of it unless the
  // text ends sooner.
  std::string_view ahead(std::size_t n = LOOKAHEAD) {
    while (text_.size() - pos_ < n && more()) {
    }
    return text_.substr(pos_);
  }

  bool at_end() { return ahead(1).empty(); }
  bool at_line_end() { return at_end() || text_[pos_] == LINE_FEED; }

  std::unexpected<IniMalformed> fail(std::size_t line, std::string reason) const {
    return std::unexpected(IniMalformed{line, std::move(reason)});
  }

  void consume_line_feed() {
    ++pos_;
    ++line_;
  }

  // Whitespace other than line feeds.
  void skip_blanks() {
    while (!at_line_end()) {
      const std::size_t n = whitespace_at(ahead());
      if (n == 0) return;
      pos_ += n;
    }
  }

  void skip_rest_of_line() {
    while (true) {
      const std::size_t end = text_.find(LINE_FEED, pos_);
      if (end != std::string_view::npos) {
        pos_ = end;
        return;
      }
      pos_ = text_.size();
      if (!more()) return;
    }
  }

  void read_literal(TrimmedText& out) {
    const std::string_view rest = ahead();
    if (const std::size_t n = whitespace_at(rest); n != 0) {
      if (rest[0] == LINE_FEED) ++line_;
      out.literal(rest.substr(0, n), true);
      pos_ += n;
      return;
    }
    const std::size_t n = char_length(rest);
    out.literal(rest.substr(0, n), false);
    pos_ += n;
  }

  // At a backslash: appends what the escape stands for.
  Step read_escape(TrimmedText& out) {
    ++pos_;
    if (at_end()) {
      out.kept("\\");
      return {};
    }
    const std::string_view rest = ahead();
    const char c = rest[0];
    static constexpr std::string_view SINGLE_FROM = "0abtrn";
    static constexpr std::string_view SINGLE_TO{"\0\a\b\t\r\n", 6};
    if (c == LINE_FEED) {
      consume_line_feed();
    } else if (const std::size_t i = SINGLE_FROM.find(c); i != std::string_view::npos) {
      out.kept(SINGLE_TO.substr(i, 1));
      ++pos_;
    } else if (c == 'x') {
      return read_hex_escape(out);
    } else {
      const std::size_t n = char_length(rest);
      out.kept(rest.substr(0, n));
      pos_ += n;
    }
    return {};
  }

  // At the "x" of "\x": exactly four hexadecimal digits naming a character.
  Step read_hex_escape(TrimmedText& out) {
    const std::string_view rest = ahead();
    std::uint32_t cp = 0;
    for (std::size_t i = 1; i <= 4; ++i) {
      const int digit = i < rest.size() ? hex_digit_value(rest[i]) : -1;
      if (digit < 0) return fail(line_, "\\x escape without four hexadecimal digits");
      cp = cp * 16 + static_cast<std::uint32_t>(digit);
    }
    if (cp >= 0xd800 && cp <= 0xdfff) return fail(line_, "\\x escape names a surrogate, not a character");
    std::string encoded;
    append_utf8(encoded, cp);
    out.kept(encoded);
    pos_ += 5;
    return {};
  }

  Step read_header() {
    const std::size_t start_line = line_;
    ++pos_;
    TrimmedText name(true, selection_ ? selection_->section.size() : UNLIMITED);
    while (true) {
      if (at_end()) return fail(start_line, "section header without \"]\"");
      const char c = text_[pos_];
      if (c == ']') break;
      if (c == '\\') {
        if (Step s = read_escape(name); !s) return s;
      } else {
        read_literal(name);
      }
    }
    ++pos_;
    if (!at_end() && (text_[pos_] == ';' || text_[pos_] == '#')) {
      return fail(line_, "comment mark directly after a section header");
    }
    skip_rest_of_line();
    start_section(std::move(name).finish());
    return {};
  }

  // Everything is kept without a selection; with one, only the first section
  // of the selected name.
  void start_section(std::optional<std::string> name) {
    if (selection_ != nullptr) {
      in_kept_section_ = doc_.sections.empty() && name == selection_->section;
      if (!in_kept_section_) return;
    }
    doc_.sections.push_back(IniSection{std::move(name), {}});
  }

  // Whether the value of `key` (nullopt: a key too long to be selected) in
  // the current section is kept.
  bool keeps_value(const std::optional<std::string>& key) const {
    if (selection_ == nullptr) return true;
    if (!in_kept_section_ || !key) return false;
    const auto& entries = doc_.sections.back().entries;
    return std::ranges::find(selection_->keys, *key) != selection_->keys.end() &&
           std::ranges::find(entries, *key, &std::pair<std::string, std::string>::first) == entries.end();
  }

  std::size_t key_limit() const {
    if (selection_ == nullptr) return UNLIMITED;
    if (!in_kept_section_) return 0;
    std::size_t longest = 0;
    for (const std::string_view key : selection_->keys) longest = std::max(longest, key.size());
    if (listing_other_keys()) longest = std::max(longest, OTHER_KEY_LIMIT);
    return longest;
  }

  bool listing_other_keys() const {
    return selection_ != nullptr && doc_.other_keys.size() < selection_->other_keys_listed;
  }

  // Notes a key of the kept section that the selection does not name.
  void note_other_key(std::size_t line, const std::optional<std::string>& key) {
    if (!in_kept_section_ || !listing_other_keys()) return;
    if (key && std::ranges::find(selection_->keys, *key) != selection_->keys.end()) return;
    doc_.other_keys.push_back(IniOtherKey{line, key});
  }

  Step read_key_line() {
    const std::size_t start_line = line_;
    TrimmedText key(true, key_limit());
    while (true) {
      if (at_line_end()) return {};  // no separator: the line is ignored
      const char c = text_[pos_];
      if (c == '=' || c == ':') break;
      if (c == '\\') {
        if (Step s = read_escape(key); !s) return s;
      } else {
        read_literal(key);
      }
    }
    ++pos_;
    if (key.empty()) return fail(line_, "key line without a key");
    std::optional<std::string> name = std::move(key).finish();
    const bool keep = keeps_value(name);
    note_other_key(start_line, name);
    const std::size_t limit = keep ? UNLIMITED : 0;
    skip_blanks();
    auto value = !at_end() && (text_[pos_] == '"' || text_[pos_] == '\'') ? read_quoted(limit) : read_unquoted(limit);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!keep) return {};
    if (doc_.sections.empty()) doc_.sections.push_back(IniSection{});
    doc_.sections.back().entries.emplace_back(std::move(*name), std::move(*value));
    return {};
  }

  std::expected<std::string, IniMalformed> read_unquoted(std::size_t limit) {
    TrimmedText value(true, limit);
    if (Step s = read_rest_of_line(value); !s) return std::unexpected(std::move(s.error()));
    return std::move(value).finish().value_or(std::string());
  }

  // The quoted text is kept whole; what follows the closing mark on its line
  // is appended without its trailing whitespace.
  std::expected<std::string, IniMalformed> read_quoted(std::size_t limit) {
    const std::size_t start_line = line_;
    const char mark = text_[pos_++];
    TrimmedText value(false, limit);
    while (true) {
      if (at_end()) return fail(start_line, "quoted value without its closing mark");
      const std::string_view rest = ahead();
      const char c = rest[0];
      if (c == mark) break;
      if (c == '\\') {
        if (Step s = read_escape(value); !s) return std::unexpected(std::move(s.error()));
      } else {
        const std::size_t n = char_length(rest);
        if (c == LINE_FEED) ++line_;
        value.kept(rest.substr(0, n));
        pos_ += n;
      }
    }
    ++pos_;
    if (Step s = read_rest_of_line(value); !s) return std::unexpected(std::move(s.error()));
    return std::move(value).finish().value_or(std::string());
  }

  Step read_rest_of_line(TrimmedText& out) {
    while (!at_line_end()) {
      if (text_[pos_] == '\\') {
        if (Step s = read_escape(out); !s) return s;
      } else {
        read_literal(out);
      }
    }
    return {};
  }

  IniInput* input_ = nullptr;
  const IniSelection* selection_ = nullptr;
  std::string buffer_;  // the window over a text read in pieces
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  bool input_done_ = false;
  bool input_failed_ = false;
  bool in_kept_section_ = false;
  IniDocument doc_;
};

}  // namespace

std::expected<IniDocument, IniMalformed> parse_ini(std::string_view text) { return Parser(text).run(); }

std::expected<IniDocument, IniMalformed> read_ini_selected(IniInput& input, const IniSelection& selection) {
  return Parser(input, selection).run();
}

}  // namespace lanbeam::config
