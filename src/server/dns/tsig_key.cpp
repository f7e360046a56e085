/*
 * Turns a key's text, given directly or read from a file, into a TsigKey or an error that says
 * what was wrong. Text with an opening brace is split into tokens and walked as one key block;
 * other text must be a single NAME:SECRET line. Both forms end in the same check of name and
 * secret. The tokens are views into the caller's text, and only the finished key holds copies.
 */
#include "server/dns/tsig_key.h"

#include <array>
#include <optional>
#include <vector>

#include "platform/file_read.h"
#include "util/ascii.h"
#include "util/base64.h"

namespace lanbeam::server::dns {

namespace {

// A key file is a few lines; anything longer is not one.
constexpr std::size_t MAX_KEY_FILE = 64 * 1024;
constexpr std::size_t MAX_NAME = 253;

std::unexpected<DnsError> refused(std::string why) { return std::unexpected(DnsError{std::move(why), std::nullopt}); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A key name as a DNS server takes it: dot-separated labels of letters,
// digits, '-' and '_', each 1 to 63 bytes, an optional final dot.
bool is_key_name(std::string_view name) {
  // One final dot is dropped before the length is measured. "a.." still fails, because the dot
  // left over ends the name with an empty label.
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > MAX_NAME) return false;
  std::size_t label = 0;
  for (const char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (is_ascii_alphanumeric(c) || c == '-' || c == '_') {
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  return label != 0;
}

// The secret is decoded only to prove that it is Base64 of at least one byte; the key keeps the
// Base64 text.
std::expected<TsigKey, DnsError> checked(std::string_view name, std::string_view secret) {
  if (!is_key_name(name)) return refused("the key's name is not a DNS name");
  const auto bytes = base64_decode(secret);
  if (!bytes || bytes->empty()) return refused("the key's secret is not Base64");
  return TsigKey{std::string(name), std::string(secret)};
}

// The block form's tokens: words, quoted strings, and the marks { } ;.
struct Token {
  // Quoted is kept apart from Mark so that a brace or semicolon inside quotes never counts as
  // structure.
  enum Kind : std::uint8_t { Word, Quoted, Mark } kind;
  std::string_view text;
};

std::expected<std::vector<Token>, DnsError> tokens_of(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '#' || text.substr(i, 2) == "//") {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.substr(i, 2) == "/*") {
      const auto end = text.find("*/", i + 2);
      if (end == std::string_view::npos) return refused("a comment is not closed");
      i = end + 2;
    } else if (c == '{' || c == '}' || c == ';') {
      tokens.push_back({Token::Mark, text.substr(i, 1)});
      ++i;
    } else if (c == '"') {
      const auto end = text.find('"', i + 1);
      if (end == std::string_view::npos) return refused("a quoted value is not closed");
      tokens.push_back({Token::Quoted, text.substr(i + 1, end - i - 1)});
      i = end + 1;
    } else {
      const auto start = i;
      // A slash does not end a word, since Base64 uses it: an unquoted secret with "//" inside
      // stays whole. Comments with slashes are seen only where a token would start.
      while (i < text.size() && !is_space(text[i]) && text[i] != '{' && text[i] != '}' && text[i] != ';' &&
             text[i] != '"' && text[i] != '#') {
        ++i;
      }
      tokens.push_back({Token::Word, text.substr(start, i - start)});
    }
  }
  return tokens;
}

bool is_mark(const Token& token, char mark) { return token.kind == Token::Mark && token.text.front() == mark; }

// key NAME { algorithm ALG ; secret "S" ; } ;
std::expected<TsigKey, DnsError> parse_block(std::string_view text) {
  auto tokens = tokens_of(text);
  if (!tokens) return std::unexpected(tokens.error());
  const auto& t = *tokens;
  if (t.size() < 4 || t[0].kind != Token::Word || t[0].text != "key" || t[1].kind == Token::Mark ||
      !is_mark(t[2], '{')) {
    return refused("expected key \"NAME\" { ... };");
  }
  // Optional, so a missing statement differs from an empty value. If a statement is repeated, the
  // last one counts.
  std::optional<std::string_view> algorithm, secret;
  std::size_t i = 3;
  while (i < t.size() && !is_mark(t[i], '}')) {
    if (i + 2 >= t.size() || t[i].kind != Token::Word || t[i + 1].kind == Token::Mark || !is_mark(t[i + 2], ';')) {
      return refused("expected a statement such as algorithm hmac-sha256; inside the key");
    }
    const std::string_view keyword = t[i].text;
    if (keyword == "algorithm") {
      algorithm = t[i + 1].text;
    } else if (keyword == "secret") {
      secret = t[i + 1].text;
    } else {
      return refused("unknown statement in the key: " + std::string(keyword));
    }
    i += 3;
  }
  // With one algorithm and one secret there are 11 tokens: i goes 3, 6, 9, and 9 + 2 = 11. If the
  // closing brace is missing, i equals the size and the first test refuses before t[i + 1] is
  // read.
  if (i + 2 != t.size() || !is_mark(t[i + 1], ';'))
    return refused("expected }; at the end of the key, and one key only");
  if (!algorithm || !ascii_iequals(*algorithm, "hmac-sha256")) {
    return refused("the key's algorithm must be hmac-sha256");
  }
  if (!secret) return refused("the key has no secret");
  return checked(t[1].text, *secret);
}

}  // namespace

// Trimming comes first, so a file's final newline does not make a one-line key look like two
// lines. A brace can be in neither a valid name nor Base64, so it safely selects the block form.
std::expected<TsigKey, DnsError> parse_tsig_key(std::string_view text) {
  text = trimmed(text);
  if (text.find('{') != std::string_view::npos) return parse_block(text);
  if (text.find('\n') != std::string_view::npos) return refused("expected one line NAME:SECRET");
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return refused("expected NAME:SECRET or key \"NAME\" { ... };");
  return checked(trimmed(text.substr(0, colon)), trimmed(text.substr(colon + 1)));
}

// The size is checked after each piece of at most 4096 bytes, so an overlong file is given up
// early and not read whole.
std::expected<TsigKey, DnsError> read_tsig_key_file(const std::string& path) {
  auto file = platform::RegularFileReader::open(path);
  if (!file) return refused(path + ": cannot open the key file (missing, or not a regular file)");
  std::string text;
  std::array<char, 4096> piece{};
  while (true) {
    const auto got = file->read(piece);
    if (!got) return refused(path + ": cannot read the key file");
    if (*got == 0) break;
    text.append(piece.data(), *got);
    if (text.size() > MAX_KEY_FILE) return refused(path + ": too long for a key file");
  }
  auto key = parse_tsig_key(text);
  if (!key) return refused(path + ": " + key.error().message);
  return key;
}

}  // namespace lanbeam::server::dns
