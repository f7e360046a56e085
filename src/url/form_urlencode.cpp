#include "url/form_urlencode.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "url/percent_encode.h"
#include "util/ascii.h"

namespace lanbeam::url {

namespace {

// Each byte's form-urlencoded spelling: "+" for a space, "%XX" for a byte of
// the set, else the byte itself.
struct FormSpelling {
  char bytes[3];
  std::uint8_t size;
};

constexpr std::array<FormSpelling, 256> FORM_SPELLINGS = [] {
  std::array<FormSpelling, 256> spellings{};
  for (std::size_t b = 0; b < spellings.size(); ++b) {
    if (b == ' ') {
      spellings[b] = {{'+'}, 1};
    } else if ((detail::ENCODE_TABLE[b] & FORM_URLENCODED_SET) != 0) {
      spellings[b] = {{'%', UPPER_HEX_DIGITS[b >> 4], UPPER_HEX_DIGITS[b & 0xF]}, 3};
    } else {
      spellings[b] = {{static_cast<char>(b)}, 1};
    }
  }
  return spellings;
}();

}  // namespace

void form_urlencode_to(std::string& out, std::string_view text) {
  // Written in place into room for the worst case (never filled first), then
  // cut to size, three bytes stored for each and the cursor moved by the
  // spelling's length: this runs over every address the update URL carries.
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + 3 * text.size(), [&](char* buffer, std::size_t) {
    char* at = buffer + start;
    for (const char c : text) {
      const FormSpelling& spelling = FORM_SPELLINGS[static_cast<unsigned char>(c)];
      std::memcpy(at, spelling.bytes, 3);
      at += spelling.size;
    }
    return static_cast<std::size_t>(at - buffer);
  });
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  form_urlencode_to(out, text);
  return out;
}

namespace {

// "+" as a space, then the escapes: "%2B" stays a plus.
void form_decode_to(std::string& out, std::string_view text) {
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const int high = c == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c == '+' ? ' ' : c;
    }
  }
}

}  // namespace

std::vector<FormPair> parse_form_urlencoded(std::string_view text) {
  std::vector<FormPair> pairs;
  while (!text.empty()) {
    const std::size_t end = text.find('&');
    const std::string_view sequence = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (sequence.empty()) continue;
    const std::size_t equals = sequence.find('=');
    FormPair& pair = pairs.emplace_back();
    form_decode_to(pair.name, sequence.substr(0, equals));
    if (equals != std::string_view::npos) form_decode_to(pair.value, sequence.substr(equals + 1));
  }
  return pairs;
}

}  // namespace lanbeam::url
