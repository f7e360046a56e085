// The basic URL parser: the URL Standard's state machine over the UTF-8 bytes
// of the input. Every decision is taken on an ASCII byte, so walking bytes
// instead of code points gives the same result; a non-ASCII code point is
// percent-encoded byte by byte, which is what encoding its UTF-8 form does.

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>

#include "url/host_parser.h"
#include "url/percent_encode.h"
#include "url/url.h"
#include "url/url_parser.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace lanbeam::url {

namespace {

// Turns URL text into a Url: an href string plus offsets that mark its components. clean_input
// trims and repairs the text, run() hands it to step() one position at a time up to and including
// the end, and the state handlers fill a UrlRecord that serialize() writes out. The handlers share
// p_, buffer_ and state_; since the loop advances p_ after every step, a handler that wants the
// next state to see the same byte moves p_ back by one. A base is unpacked into its own UrlRecord
// first, so relative references can copy its parts. find_password runs the same machine and maps
// the password's place back to the uncleaned input.
struct SchemeInfo {
  std::string_view name;
  int default_port;  // -1: none
};

// A scheme in this table makes the URL special: "\" then counts as "/" and, except for file, an
// empty host is an error.
constexpr std::array<SchemeInfo, 6> SPECIAL_SCHEMES = {{
    {"ftp", 21},
    {"file", -1},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// The match is exact, so the scheme must already be lower-case, as scheme_start_state and
// scheme_state make it. The result points into the static table and stays valid; null means not
// special.
const SchemeInfo* special_scheme(std::string_view scheme) {
  for (const auto& s : SPECIAL_SCHEMES) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// The letter must fill the whole segment: "C:", "C|/x" and "C:?q" qualify, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// The buffer that path_state tests may hold dots still percent-encoded, in either case, and these
// must steer the path just as plain dots do.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// C0 controls and space are trimmed from both ends; tab and newlines go everywhere.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The URL being built, one field per component, before it is serialized.
struct UrlRecord {
  std::string scheme;
  // Derived from scheme; set_scheme changes the two together, and serialize takes the Url's
  // special flag from it.
  const SchemeInfo* special = nullptr;
  std::string username, password;
  HostKind host_kind = HostKind::None;
  std::string host;
  std::optional<std::uint16_t> port;
  // A list path is kept as its serialization: "/" before every segment.
  std::string path;
  // When true, path is one string without segments, so the segment methods below do not apply to
  // it.
  bool opaque_path = false;
  std::optional<std::string> query, fragment;

  bool has_host() const { return host_kind != HostKind::None; }
  bool is_file() const { return scheme == "file"; }

  bool path_has_one_segment() const { return !path.empty() && path.find('/', 1) == std::string::npos; }
  // For "/C:/x" the second "/" is at 3, so this returns the 2 bytes "C:" from index 1. The path
  // must not be empty, or substr throws; the view lasts only until path changes.
  std::string_view first_segment() const {
    const std::size_t end = path.find('/', 1);
    return std::string_view(path).substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  // Removes the last segment with its "/": "/a/b" becomes "/a", and "/a" becomes empty. A file
  // path of just "/C:" is left alone, so ".." cannot climb above the drive.
  void shorten_path() {
    if (is_file() && path_has_one_segment() && is_normalized_windows_drive_letter(first_segment())) return;
    if (!path.empty()) path.erase(path.rfind('/'));
  }
  // An empty segment leaves a trailing slash: "/a" becomes "/a/".
  void append_segment(std::string_view segment) {
    path += '/';
    path += segment;
  }
};

// Writes an href component by component, recording where each one begins
// and ends (the offsets of url.h).
class HrefWriter {
 public:
  HrefWriter(std::string& out, std::size_t size_hint) : out_(out) { out_.reserve(size_hint); }
  void begin(std::uint32_t& offset) const { offset = here(); }
  void append(std::string_view text) { out_ += text; }
  void end(std::uint32_t& offset) const { offset = here(); }

 private:
  // An href over 4 GB is refused once written, so a wrapped offset is never used.
  std::uint32_t here() const { return static_cast<std::uint32_t>(out_.size()); }
  std::string& out_;
};

}  // namespace

// Holds one parse. Nothing resets the members, so an object is good for one run(), and it keeps
// only a view of the input and a pointer to the base, which must both outlive that run.
class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : in_(input), base_url_(base) {}

  std::expected<Url, UrlError> run(std::size_t max_size);
  // Where the user information's password lay in the input: from the byte
  // after its ":" up to the "@" that ends the user information.
  TextSpan password_span() const { return password_span_; }

  static UrlRecord record_of(const Url& url);
  static Url serialize(const UrlRecord& r);

 private:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };
  // Lies outside 0 to 255, the range at() gives for real bytes, so neither a NUL nor a 0xFF byte
  // in the input is taken for the end.
  static constexpr int END = -1;
  // What a state's step gives: an error ends the parse.
  using Outcome = std::optional<UrlError>;

  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size() ? static_cast<unsigned char>(in_[i]) : END;
  }
  // The text after the current byte, for looking ahead without moving; empty on the last byte and
  // at the end.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next < in_.size() ? in_.substr(next) : std::string_view();
  }
  std::string_view from_pointer() const {
    return static_cast<std::size_t>(p_) < in_.size() ? in_.substr(static_cast<std::size_t>(p_)) : std::string_view();
  }
  // Depends on the scheme, so set_scheme must run before this or the slash tests below can give
  // the right answer.
  bool special() const { return url_.special != nullptr; }
  bool ends_authority(int c) const { return c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\'); }
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }

  // The run of bytes from the pointer up to the next byte in `stops` (plus "\"
  // in a special URL), leaving the pointer on the run's last byte. States that
  // would only append each such byte take the whole run at once.
  std::string_view take_run(std::string_view stops) {
    // The byte at the pointer is taken even if it is in `stops`, which guarantees progress and
    // lets host_state consume a "[" or a bracketed ":". On the "a" of "ab/c" this returns "ab" and
    // leaves p_ on "b", so the loop moves on to "/".
    const auto start = static_cast<std::size_t>(p_);
    std::size_t end = start + 1;
    while (end < in_.size() && stops.find(in_[end]) == std::string_view::npos && !(special() && in_[end] == '\\')) {
      ++end;
    }
    p_ = static_cast<std::ptrdiff_t>(end) - 1;
    return in_.substr(start, end - start);
  }

  // One handler per state; step() picks it.
  Outcome step(int c);
  Outcome scheme_start_state(int c);
  Outcome special_relative_or_authority_state(int c);
  Outcome path_or_authority_state(int c);
  Outcome special_authority_slashes_state(int c);
  Outcome special_authority_ignore_slashes_state(int c);
  Outcome fragment_state(int c);
  Outcome scheme_state(int c);
  Outcome no_scheme_state(int c);
  Outcome relative_state(int c);
  Outcome relative_slash_state(int c);
  Outcome authority_state(int c);
  Outcome host_state(int c);
  Outcome port_state(int c);
  Outcome file_state(int c);
  Outcome file_slash_state(int c);
  Outcome file_host_state(int c);
  Outcome path_start_state(int c);
  Outcome path_state(int c);
  Outcome opaque_path_state(int c);
  Outcome query_state(int c);

  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    url_.special = special_scheme(url_.scheme);
  }
  // Path and query are left out because the callers treat them differently: relative_state copies
  // them too, relative_slash_state does not.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host_kind = base_->host_kind;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  // emplace() also throws away a query copied from the base, so "?x" replaces it instead of
  // extending it.
  void start_query() {
    url_.query.emplace();
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::Fragment;
  }

  std::string_view in_;
  const Url* base_url_;
  std::optional<UrlRecord> base_storage_;
  // Points into base_storage_ once run() has started, and stays null when there is no base.
  const UrlRecord* base_ = nullptr;
  UrlRecord url_;
  State state_ = State::SchemeStart;
  // Text gathered for the current state: scheme, user information, host, port digits or one path
  // segment. A state expects to find it empty, except Path after a drive letter in the host
  // position.
  std::string buffer_;
  // Signed because it drops to -1 when parsing restarts from, or steps back before, the first
  // byte.
  std::ptrdiff_t p_ = 0;
  bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
  TextSpan password_span_;
};

// A switch without a default, with -Wswitch an error: a State without a case
// here fails the build, so the handlers cannot drift from the enum.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
UrlParser::Outcome UrlParser::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      return scheme_start_state(c);
    case State::Scheme:
      return scheme_state(c);
    case State::NoScheme:
      return no_scheme_state(c);
    case State::SpecialRelativeOrAuthority:
      return special_relative_or_authority_state(c);
    case State::PathOrAuthority:
      return path_or_authority_state(c);
    case State::Relative:
      return relative_state(c);
    case State::RelativeSlash:
      return relative_slash_state(c);
    case State::SpecialAuthoritySlashes:
      return special_authority_slashes_state(c);
    case State::SpecialAuthorityIgnoreSlashes:
      return special_authority_ignore_slashes_state(c);
    case State::Authority:
      return authority_state(c);
    case State::Host:
      return host_state(c);
    case State::Port:
      return port_state(c);
    case State::File:
      return file_state(c);
    case State::FileSlash:
      return file_slash_state(c);
    case State::FileHost:
      return file_host_state(c);
    case State::PathStart:
      return path_start_state(c);
    case State::Path:
      return path_state(c);
    case State::OpaquePath:
      return opaque_path_state(c);
    case State::Query:
      return query_state(c);
    case State::Fragment:
      return fragment_state(c);
  }
  // Reached only if state_ holds a value outside the enum.
  return UrlError{"invalid parser state"};
}
#pragma GCC diagnostic pop

std::expected<Url, UrlError> UrlParser::run(std::size_t max_size) {
  // The base is unpacked here, before the first step, because the handlers read base_ and not
  // base_url_.
  if (base_url_ != nullptr) {
    base_storage_ = record_of(*base_url_);
    base_ = &*base_storage_;
  }
  for (;; ++p_) {
    if (auto error = step(at(p_))) {
      return std::unexpected(std::move(*error));
    }
    // Tested after the step: a handler that is done with the end leaves p_ at the size and the
    // loop stops, while one that stepped back gets the end delivered again to the next state.
    if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
  }
  Url url = serialize(url_);
  // The input was within the limit, but percent-encoding turns one byte into three, so the href
  // has to be measured again.
  if (url.href_.size() > max_size) return std::unexpected(UrlError{"URLs more than 4 GB are not supported"});
  return url;
}

// Empty input also goes to NoScheme, where it can still resolve to the base itself.
UrlParser::Outcome UrlParser::scheme_start_state(int c) {
  if (is_ascii_alpha(c)) {
    buffer_ += ascii_lower(static_cast<char>(c));
    state_ = State::Scheme;
  } else {
    state_ = State::NoScheme;
    --p_;
  }
  return std::nullopt;
}

UrlParser::Outcome UrlParser::special_relative_or_authority_state(int c) {
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    ++p_;
  } else {
    state_ = State::Relative;
    --p_;
  }
  return std::nullopt;
}

UrlParser::Outcome UrlParser::path_or_authority_state(int c) {
  if (c == '/') {
    state_ = State::Authority;
  } else {
    state_ = State::Path;
    --p_;
  }
  return std::nullopt;
}

// Both branches lead to the same state, so missing slashes are tolerated: without a base of the
// same scheme, "http:/h" and "http:h" both get the host "h".
UrlParser::Outcome UrlParser::special_authority_slashes_state(int c) {
  state_ = State::SpecialAuthorityIgnoreSlashes;
  if (c == '/' && remaining().starts_with('/')) {
    ++p_;
  } else {
    --p_;
  }
  return std::nullopt;
}

UrlParser::Outcome UrlParser::special_authority_ignore_slashes_state(int c) {
  if (c != '/' && c != '\\') {
    state_ = State::Authority;
    --p_;
  }
  return std::nullopt;
}

// Takes all the rest at once, later "#" bytes included, and puts p_ at the size so that the loop
// ends.
UrlParser::Outcome UrlParser::fragment_state(int c) {
  if (c != END) {
    percent_encode_append(*url_.fragment, in_.substr(static_cast<std::size_t>(p_)), FRAGMENT_SET);
    p_ = static_cast<std::ptrdiff_t>(in_.size());
  }
  return std::nullopt;
}

UrlParser::Outcome UrlParser::scheme_state(int c) {
  if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
    buffer_ += ascii_lower(static_cast<char>(c));
    return std::nullopt;
  }
  if (c != ':') {
    // Not a scheme after all: start over as a relative reference.
    buffer_.clear();
    state_ = State::NoScheme;
    // The loop's increment brings this to 0, so NoScheme reads the input from its first byte.
    p_ = -1;
    return std::nullopt;
  }
  set_scheme(std::move(buffer_));
  // A moved-from string has unspecified content, and the next state needs an empty buffer.
  buffer_.clear();
  // file must be tested first: it is special as well, and the later branches lead to states that
  // refuse an empty host.
  if (url_.is_file()) {
    state_ = State::File;
  } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
    state_ = State::SpecialRelativeOrAuthority;
  } else if (special()) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (remaining().starts_with('/')) {
    state_ = State::PathOrAuthority;
    ++p_;
  } else {
    url_.opaque_path = true;
    state_ = State::OpaquePath;
  }
  return std::nullopt;
}

UrlParser::Outcome UrlParser::no_scheme_state(int c) {
  if (base_ == nullptr) return UrlError{"relative URL without a base"};
  if (base_->opaque_path) {
    // Such a base has no segments to resolve against, so only a fragment may change: "#x" against
    // "mailto:a" gives "mailto:a#x", while empty input fails.
    if (c != '#') return UrlError{"relative URL with a cannot-be-a-base base"};
    set_scheme(base_->scheme);
    url_.path = base_->path;
    url_.opaque_path = true;
    url_.query = base_->query;
    start_fragment();
    return std::nullopt;
  }
  state_ = base_->is_file() ? State::File : State::Relative;
  --p_;
  return std::nullopt;
}

UrlParser::Outcome UrlParser::relative_state(int c) {
  // Must come before is_slash(), which accepts "\" only once the scheme is known to be special.
  set_scheme(base_->scheme);
  if (is_slash(c)) {
    state_ = State::RelativeSlash;
    return std::nullopt;
  }
  // At the end of input these copies are the result: the base without its fragment. For a path,
  // the query is dropped and the last segment replaced: "c" against "/a/b?q" gives "/a/c".
  copy_authority_from_base();
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != END) {
    url_.query.reset();
    url_.shorten_path();
    state_ = State::Path;
    --p_;
  }
  return std::nullopt;
}

// A second slash starts a new authority, as in "//h/x". Otherwise the reference is an absolute
// path on the base's host, and neither the base's path nor its query is kept.
UrlParser::Outcome UrlParser::relative_slash_state(int c) {
  if (special() && (c == '/' || c == '\\')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::Authority;
  } else {
    copy_authority_from_base();
    state_ = State::Path;
    --p_;
  }
  return std::nullopt;
}

// Each "@" turns the buffered text into user information, and whatever follows the last "@" is the
// host. That is known only at the end of the authority, so the host is then read a second time by
// host_state.
UrlParser::Outcome UrlParser::authority_state(int c) {
  if (c == '@') {
    // The buffer holds the input since the authority began or since the last "@".
    const auto buffer_begin = static_cast<std::size_t>(p_) - buffer_.size();
    if (const std::size_t colon = buffer_.find(':'); !password_token_seen_ && colon != std::string::npos) {
      password_span_.begin = buffer_begin + colon + 1;
    }
    // Moves forward with every "@", while begin is fixed by the first ":". In "u:p@q@h" the span
    // ends up covering "p@q".
    password_span_.end = static_cast<std::size_t>(p_);
    // Another "@" shows that the previous one was not the delimiter but part of the user
    // information, so it is put back in encoded form: "u:p@q@h" has the password "p%40q".
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char b : buffer_) {
      // Only the first ":" separates; later ones belong to the password.
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      percent_encode_byte(password_token_seen_ ? url_.password : url_.username, static_cast<unsigned char>(b),
                          USERINFO_SET);
    }
    buffer_.clear();
  } else if (ends_authority(c)) {
    if (at_sign_seen_ && buffer_.empty()) return UrlError{"empty host"};
    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::Host;
  } else {
    buffer_ += take_run("@/?#");
  }
  return std::nullopt;
}

// A ":" ends the host only outside brackets, so "[::1]:80" splits at its last colon.
UrlParser::Outcome UrlParser::host_state(int c) {
  const bool port_follows = c == ':' && !inside_brackets_;
  if (port_follows || ends_authority(c)) {
    // PathStart must see the delimiter again, whereas a ":" is left behind and Port begins on the
    // byte after it.
    if (!port_follows) --p_;
    if (buffer_.empty() && (port_follows || special())) return UrlError{"empty host"};
    if (!buffer_.empty()) {
      auto host = parse_host(buffer_, !special());
      if (!host) return host.error();
      url_.host_kind = host->kind;
      url_.host = std::move(host->text);
    } else {
      url_.host_kind = HostKind::Empty;
    }
    buffer_.clear();
    state_ = port_follows ? State::Port : State::PathStart;
    return std::nullopt;
  }
  // Both flags are updated before take_run, which consumes the bracket itself and stops at the
  // next bracket or colon.
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_ += take_run(":[]/?#");
  return std::nullopt;
}

UrlParser::Outcome UrlParser::port_state(int c) {
  if (is_ascii_digit(c)) {
    buffer_ += static_cast<char>(c);
    return std::nullopt;
  }
  if (!ends_authority(c)) return UrlError{"invalid port number"};
  if (!buffer_.empty()) {
    std::uint32_t port = 0;
    for (char d : buffer_) {
      port = port * 10 + static_cast<std::uint32_t>(d - '0');
      // Checking after each digit keeps the value at 655359 or less, so no number of digits can
      // overflow it. Leading zeros do no harm: "0080" is 80.
      if (port > 65535) return UrlError{"invalid port number"};
    }
    if (url_.special != nullptr && static_cast<int>(port) == url_.special->default_port) {
      url_.port.reset();
    } else {
      url_.port = static_cast<std::uint16_t>(port);
    }
    buffer_.clear();
  }
  state_ = State::PathStart;
  --p_;
  return std::nullopt;
}

UrlParser::Outcome UrlParser::file_state(int c) {
  set_scheme("file");
  url_.host_kind = HostKind::Empty;
  url_.host.clear();
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
    return std::nullopt;
  }
  if (base_ == nullptr || !base_->is_file()) {
    state_ = State::Path;
    --p_;
    return std::nullopt;
  }
  url_.host_kind = base_->host_kind;
  url_.host = base_->host;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != END) {
    url_.query.reset();
    if (!starts_with_windows_drive_letter(from_pointer())) {
      url_.shorten_path();
    } else {
      url_.path.clear();
    }
    state_ = State::Path;
    --p_;
  }
  return std::nullopt;
}

UrlParser::Outcome UrlParser::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    return std::nullopt;
  }
  if (base_ != nullptr && base_->is_file()) {
    url_.host_kind = base_->host_kind;
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(from_pointer()) && !base_->opaque_path && !base_->path.empty() &&
        is_normalized_windows_drive_letter(base_->first_segment())) {
      url_.append_segment(base_->first_segment());
    }
  }
  state_ = State::Path;
  --p_;
  return std::nullopt;
}

UrlParser::Outcome UrlParser::file_host_state(int c) {
  if (c != END && c != '/' && c != '\\' && c != '?' && c != '#') {
    buffer_ += static_cast<char>(c);
    return std::nullopt;
  }
  // Done ahead of every branch below, so the next state gets the byte that ended the host.
  --p_;
  if (is_windows_drive_letter(buffer_)) {
    // The drive letter stays in the buffer and becomes the first segment.
    state_ = State::Path;
    return std::nullopt;
  }
  if (buffer_.empty()) {
    url_.host_kind = HostKind::Empty;
    url_.host.clear();
  } else {
    auto host = parse_host(buffer_, false);
    if (!host) return host.error();
    if (host->kind == HostKind::Domain && host->text == "localhost") {
      url_.host_kind = HostKind::Empty;
      url_.host.clear();
    } else {
      url_.host_kind = host->kind;
      url_.host = std::move(host->text);
    }
    buffer_.clear();
  }
  state_ = State::PathStart;
  return std::nullopt;
}

UrlParser::Outcome UrlParser::path_start_state(int c) {
  if (special()) {
    state_ = State::Path;
    if (c != '/' && c != '\\') --p_;
  } else if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != END) {
    state_ = State::Path;
    if (c != '/') --p_;
  }
  return std::nullopt;
}

UrlParser::Outcome UrlParser::path_state(int c) {
  const bool slash = is_slash(c);
  if (!(c == END || slash || c == '?' || c == '#')) {
    percent_encode_append(buffer_, take_run("/?#"), PATH_SET);
    return std::nullopt;
  }
  if (is_double_dot(buffer_)) {
    url_.shorten_path();
    // Dots at the end of the path leave a trailing slash: "/a/b/.." becomes "/a/". When a slash
    // follows, the next segment brings it.
    if (!slash) url_.append_segment("");
  } else if (is_single_dot(buffer_)) {
    if (!slash) url_.append_segment("");
  } else {
    // Only the first segment of a file path can be a drive; "C|" is stored as "C:", the form
    // shorten_path and file_slash_state look for.
    if (url_.is_file() && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
    url_.append_segment(buffer_);
  }
  buffer_.clear();
  if (c == '?') start_query();
  if (c == '#') start_fragment();
  return std::nullopt;
}

UrlParser::Outcome UrlParser::opaque_path_state(int c) {
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c == ' ') {
    const std::string_view rest = remaining();
    // A space right before the query or fragment is encoded so that it is not
    // lost as trailing space when those are removed.
    url_.path += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
  } else if (c != END) {
    // Stops at each space so that the branch above can judge it by the byte after it: in "a  ?q"
    // the first space stays and only the second is encoded.
    percent_encode_append(url_.path, take_run("?# "), C0_CONTROL_SET);
  }
  return std::nullopt;
}

UrlParser::Outcome UrlParser::query_state(int c) {
  if (c == '#') {
    start_fragment();
  } else if (c != END) {
    // The whole query up to "#" at once: it is encoded as UTF-8, whatever
    // the document's encoding would be elsewhere.
    const auto start = static_cast<std::size_t>(p_);
    // Without a "#", find() gives npos and min() turns it into the size. The byte at start is not
    // "#", so the run has at least one byte.
    const std::size_t end = std::min(in_.find('#', start), in_.size());
    percent_encode_append(*url_.query, in_.substr(start, end - start), special() ? SPECIAL_QUERY_SET : QUERY_SET);
    p_ = static_cast<std::ptrdiff_t>(end) - 1;
  }
  return std::nullopt;
}

// The reverse of serialize. The components are already encoded and normalized, so handlers can
// copy them into a new URL as they are.
UrlRecord UrlParser::record_of(const Url& url) {
  UrlRecord r;
  const std::string& h = url.href_;
  r.scheme = h.substr(0, url.scheme_end_);
  r.special = special_scheme(r.scheme);
  r.username = std::string(url.username());
  r.password = std::string(url.password());
  r.host_kind = url.host_kind_;
  r.host = std::string(url.host());
  r.port = url.port_;
  r.path = std::string(url.path());
  r.opaque_path = url.opaque_path_;
  if (url.has_query_) r.query = std::string(*url.query());
  if (url.has_fragment_) r.fragment = std::string(*url.fragment());
  return r;
}

// Writes the components in href order and records each offset as it is reached, so no write may
// move past its begin or end call. The 16 spare bytes cover the punctuation and port, at most 13
// with a host: ":", "//", ":", "@", ":65535", "?" and "#".
Url UrlParser::serialize(const UrlRecord& r) {
  Url url;
  HrefWriter w(url.href_, r.scheme.size() + r.username.size() + r.password.size() + r.host.size() + r.path.size() +
                              (r.query ? r.query->size() : 0) + (r.fragment ? r.fragment->size() : 0) + 16);
  w.append(r.scheme);
  w.end(url.scheme_end_);
  w.append(":");
  if (r.has_host()) w.append("//");
  // Without a host there is no user information to write.
  const bool credentials = r.has_host() && (!r.username.empty() || !r.password.empty());
  // The offsets are recorded even without credentials; begin and end then coincide and the views
  // come out empty.
  w.begin(url.username_begin_);
  if (credentials) w.append(r.username);
  w.end(url.username_end_);
  if (credentials && !r.password.empty()) w.append(":");
  // Taken after the ":", so the separator is not part of the password.
  w.begin(url.password_begin_);
  if (credentials) w.append(r.password);
  w.end(url.password_end_);
  if (credentials) w.append("@");
  w.begin(url.host_begin_);
  w.append(r.host);
  w.end(url.host_end_);
  if (r.port) {
    w.append(":");
    w.append(std::to_string(*r.port));
  }
  // A hostless path starting "//" would read back as an authority.
  if (!r.has_host() && !r.opaque_path && r.path.starts_with("//")) w.append("/.");
  // Taken after a possible "/.", which is thus in the href but not in the path: "sc:/.//x" has the
  // path "//x".
  w.begin(url.path_begin_);
  w.append(r.path);
  w.end(url.path_end_);
  if (r.query) {
    w.append("?");
    w.append(*r.query);
  }
  // Equals path_end_ when there is no query; has_query_ below tells that apart from an empty one.
  w.end(url.query_end_);
  if (r.fragment) {
    w.append("#");
    w.append(*r.fragment);
  }
  url.port_ = r.port;
  url.host_kind_ = r.host_kind;
  url.has_query_ = r.query.has_value();
  url.has_fragment_ = r.fragment.has_value();
  url.opaque_path_ = r.opaque_path;
  url.special_ = r.special != nullptr;
  return url;
}

namespace {

// The input as the parser reads it: C0 controls and spaces trimmed from both
// ends, tabs and newlines removed, invalid UTF-8 replaced. Only ASCII bytes
// below "!" are ever dropped, and no ASCII byte is ever replaced. `storage`
// holds the text when it had to change.
std::string_view clean_input(std::string_view input, std::string& storage) {
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  // Most inputs hold only printable ASCII and need no copy.
  const bool plain = std::all_of(input.begin(), input.end(), [](char c) {
    // char may be signed, and a byte from 0x80 up would then compare as negative.
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x80;
  });
  if (plain) return input;
  if (std::any_of(input.begin(), input.end(), is_tab_or_newline)) {
    std::string kept;
    kept.reserve(input.size());
    std::copy_if(input.begin(), input.end(), std::back_inserter(kept), [](char c) { return !is_tab_or_newline(c); });
    storage = std::move(kept);
    // The view is taken only after the move, since moving a short string can put its bytes at
    // another address.
    input = storage;
  }
  // Checked after the removal, because dropping a tab can join the bytes of one character into a
  // valid sequence.
  if (!is_valid_utf8(input)) {
    storage = scrub_utf8(input);
    input = storage;
  }
  return input;
}

// The index of the n-th (from 0) `c` in `text`.
std::size_t nth_index_of(std::string_view text, char c, std::size_t n) {
  // The caller must know that n + 1 occurrences exist; past the last one, at + 1 would wrap to 0
  // and the search would start over. In "a:b:c", n = 1 gives 3.
  std::size_t at = text.find(c);
  for (; n > 0; --n) at = text.find(c, at + 1);
  return at;
}

}  // namespace

std::expected<Url, UrlError> parse_url_with_limit(std::string_view input, const Url* base, std::size_t max_size) {
  if (input.size() > max_size) return std::unexpected(UrlError{"URLs more than 4 GB are not supported"});
  // Must live until run() returns, as the parser may be reading a view of it. The resulting Url
  // holds its own href.
  std::string storage;
  return UrlParser(clean_input(input, storage), base).run(max_size);
}

// Gives the span in the caller's own text, including any tabs or newlines inside the password.
// There is no base, so a relative reference yields nothing, nor does an empty password.
std::optional<TextSpan> find_password(std::string_view input) {
  if (input.size() > MAX_URL_SIZE) return std::nullopt;
  std::string storage;
  const std::string_view cleaned = clean_input(input, storage);
  UrlParser parser(cleaned, nullptr);
  const auto url = parser.run(MAX_URL_SIZE);
  if (!url || url->password().empty()) return std::nullopt;
  // Cleaning keeps every ":" and "@", in order, so the password's delimiters
  // are found in the input by their count.
  const TextSpan span = parser.password_span();
  const auto colons = static_cast<std::size_t>(std::count(cleaned.begin(), cleaned.begin() + span.begin - 1, ':'));
  const auto at_signs = static_cast<std::size_t>(std::count(cleaned.begin(), cleaned.begin() + span.end, '@'));
  return TextSpan{nth_index_of(input, ':', colons) + 1, nth_index_of(input, '@', at_signs)};
}

// Gives nothing both for an unlisted scheme and for file, whose -1 must not reach the unsigned
// cast.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SchemeInfo* info = special_scheme(scheme);
  if (info == nullptr || info->default_port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(info->default_port);
}

std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base) {
  return parse_url_with_limit(input, base, MAX_URL_SIZE);
}

}  // namespace lanbeam::url
