#pragma once
// A certificate authority and a server certificate made for one test run.

#include <string>

namespace lanbeam::test {

// A test CA (its name a PrintableString, as most public roots write theirs)
// and a server certificate for "localhost" (and optionally 127.0.0.1), made
// with the openssl command in a fresh folder.
struct TestCertificates {
  std::string folder;
  std::string ca_file, server_certificate_file, server_key_file;
  std::string ca_pem;  // the CA certificate's PEM text
};
TestCertificates make_test_certificates(bool with_ip_address);

// How a certificate's issuer field writes the test CA's name: as openssl's
// -subj text, in UTF8String or else the shortest string type that holds it.
struct IssuerName {
  std::string subject = "/CN=lanbeam test CA";
  bool utf8 = false;
};

// Another certificate for the server's key (subject CN=localhost), issued by
// the test CA with `extensions` (openssl extension-file lines, e.g.
// "subjectAltName=DNS:a.test") and its issuer field written as `issuer`
// says; its file is `name`.pem in the folder, and its path is returned.
std::string issue_server_certificate(const TestCertificates& certs, const std::string& name,
                                     const std::string& extensions, const IssuerName& issuer = {});

}  // namespace lanbeam::test
