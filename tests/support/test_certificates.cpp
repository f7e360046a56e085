/*
 * Makes a throwaway CA and certificates signed by it, running the openssl command through the
 * shell. make_test_certificates has to come first: it leaves the CA key, the server's signing
 * request and both CA configurations in a fresh folder, where issue_server_certificate picks them
 * up to sign further certificates for the same server key. An openssl command that fails ends in
 * an exception.
 */
#include "support/test_certificates.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lanbeam::test {
namespace {

// openssl's settings for a CA certificate whose name is written in the
// given string types ("default": the shortest that holds it).
std::string ca_config(const std::string& string_mask) {
  return "[req]\ndistinguished_name = dn\nstring_mask = " + string_mask +
         "\nx509_extensions = ca\n[dn]\n[ca]\nbasicConstraints = critical,CA:TRUE\nsubjectKeyIdentifier = hash\n";
}

void run(const std::string& folder, const std::string& commands, const char* what) {
  // The subshell puts the cd and the commands under one redirection; their && chain makes the
  // first failure the status tested here.
  if (std::system(("(cd " + folder + " && " + commands + ") >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error(std::string("openssl could not make ") + what);
}

}  // namespace

TestCertificates make_test_certificates(bool with_ip_address) {
  char pattern[] = "/tmp/lanbeam-certs-XXXXXX";
  TestCertificates certs;
  // mkdtemp writes the final name over the X's, so the pattern is a writable array.
  certs.folder = ::mkdtemp(pattern);
  certs.ca_file = certs.folder + "/ca.pem";
  certs.server_certificate_file = certs.folder + "/server.pem";
  certs.server_key_file = certs.folder + "/server.key";
  const std::string dir = certs.folder;
  std::ofstream(dir + "/ext.cnf") << "subjectAltName=DNS:localhost" << (with_ip_address ? ",IP:127.0.0.1" : "") << "\n";
  std::ofstream(dir + "/ca-default.cnf") << ca_config("default");
  // Not used by the commands below; issue_server_certificate reads it when issuer.utf8 is set.
  std::ofstream(dir + "/ca-utf8only.cnf") << ca_config("utf8only");
  // Each step feeds the next: the CA's key and certificate, then the server's request, then its
  // signing. -nodes leaves the keys unencrypted, so openssl asks for no passphrase.
  run(dir,
      "timeout 30 openssl req -x509 -config ca-default.cnf -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout ca.key -out ca.pem -days 2 -subj '/CN=lanbeam test CA' && "
      "timeout 30 openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
      "-out server.csr -subj /CN=localhost && "
      "timeout 30 openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
      "-days 2 -extfile ext.cnf",
      "the test certificates");
  std::ostringstream pem;
  pem << std::ifstream(certs.ca_file).rdbuf();
  certs.ca_pem = pem.str();
  return certs;
}

std::string issue_server_certificate(const TestCertificates& certs, const std::string& name,
                                     const std::string& extensions, const IssuerName& issuer) {
  // A name "a" yields a.cnf, a-issuer.pem and a.pem; "ca" or "server" would overwrite the earlier
  // certificates.
  std::ofstream(certs.folder + "/" + name + ".cnf") << extensions << "\n";
  // The CA's key under the name as the issuer field is to write it: the
  // certificate it signs carries that name, and the CA's key identifier.
  run(certs.folder,
      "timeout 30 openssl req -x509 -config ca-" + std::string(issuer.utf8 ? "utf8only" : "default") +
          ".cnf -key ca.key -out " + name + "-issuer.pem -days 2 -subj '" + issuer.subject +
          "' && timeout 30 openssl x509 -req -in server.csr -CA " + name + "-issuer.pem -CAkey ca.key " +
          "-CAcreateserial -out " + name + ".pem -days 2 -extfile " + name + ".cnf",
      name.c_str());
  return certs.folder + "/" + name + ".pem";
}

}  // namespace lanbeam::test
