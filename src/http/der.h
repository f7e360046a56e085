#pragma once
// Reading DER, the encoding of certificates: elements one after another,
// just enough for the names a certificate carries.

#include <cstddef>
#include <optional>
#include <span>

namespace lanbeam::http {

using DerBytes = std::span<const unsigned char>;

struct DerElement {
  unsigned char tag;  // the identifier octet: class, constructed bit, number
  DerBytes content;   // the value
  DerBytes whole;     // tag, length and value
};

// The elements of a DER text in order. A tag of more than one octet, an
// indefinite length or an element running past the end stops the reader;
// long lengths with needless leading zeros are read, as the TLS library
// reads them.
class DerReader {
 public:
  explicit DerReader(DerBytes bytes) : rest_(bytes) {}
  bool at_end() const { return rest_.empty(); }
  // The next element; nullopt at the end or where the bytes hold no element
  // (then every later call gives nullopt too).
  std::optional<DerElement> next();

 private:
  DerBytes rest_;
};

// Appends a DER element: `tag`, the shortest length form, `content`.
template <typename Bytes>
void append_der(Bytes& out, unsigned char tag, DerBytes content) {
  out.push_back(tag);
  const std::size_t size = content.size();
  if (size < 0x80) {
    out.push_back(static_cast<unsigned char>(size));
  } else {
    int octets = 0;
    for (std::size_t rest = size; rest != 0; rest >>= 8) ++octets;
    out.push_back(static_cast<unsigned char>(0x80 | octets));
    for (int shift = (octets - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(size >> shift));
  }
  out.insert(out.end(), content.begin(), content.end());
}

}  // namespace lanbeam::http
