// libFuzzer target: arbitrary bytes as a certificate's Name and as its
// subjectAltName extension, the DER the Windows layer reads itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "http/certificate_host.h"
#include "http/x509_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  if (const auto form = lanbeam::http::canonical_name(bytes)) {
    // The form of a form's Name is the form again: folding twice changes nothing.
    std::vector<unsigned char> again;
    lanbeam::http::append_der(again, 0x30, *form);
    if (lanbeam::http::canonical_name(again) != form) std::abort();
  }
  if (const auto names = lanbeam::http::read_alt_names(bytes)) {
    for (const auto name : names->dns_names) {
      if (name.data() < reinterpret_cast<const char*>(data) ||
          name.data() + name.size() > reinterpret_cast<const char*>(data) + size)
        std::abort();
      (void)lanbeam::http::dns_name_matches(name, "update.example.co.uk");
      (void)lanbeam::http::dns_name_matches(name, name);
    }
    (void)lanbeam::http::certificate_names_host(bytes, "localhost");
  }
  return 0;
}
