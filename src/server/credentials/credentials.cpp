#include "server/credentials/credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>

#include "server/intake/report.h"
#include "util/ascii.h"
#include "util/base64.h"
#include "util/fatal.h"

namespace lanbeam::server::credentials {

namespace {

constexpr std::string_view ROLE_NAMES[] = {"client", "admin"};

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
  std::string out;
  for (const auto b : bytes) {
    out += LOWER_HEX_DIGITS[b >> 4];
    out += LOWER_HEX_DIGITS[b & 0xf];
  }
  return out;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> from_hex(std::string_view text) {
  if (text.size() != 2 * N) return std::nullopt;
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) {
    const int high = hex_digit_value(text[2 * i]), low = hex_digit_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bytes;
}

std::array<std::uint8_t, HASH_SIZE> keyed_hash(const std::array<std::uint8_t, SALT_SIZE>& salt,
                                               std::string_view secret) {
  std::array<std::uint8_t, HASH_SIZE> hash{};
  unsigned size = 0;
  if (HMAC(EVP_sha256(), salt.data(), static_cast<int>(salt.size()),
           reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), hash.data(), &size) == nullptr ||
      size != hash.size()) {
    fatal_stop("HMAC-SHA256 is not available");
  }
  return hash;
}

void random_bytes(std::uint8_t* out, std::size_t size) {
  // Secrets and salts come from the system's generator; without it no safe
  // credential can be made at all.
  if (RAND_bytes(out, static_cast<int>(size)) != 1) fatal_stop("no random bytes for a secret");
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

std::expected<Credential, std::string> parse_line(std::string_view line) {
  const auto fields = split_fields(line);
  if (fields.size() != 5) return std::unexpected("expected five fields: role, name, hosts, salt, hash");
  Credential credential;
  const auto role = std::find(std::begin(ROLE_NAMES), std::end(ROLE_NAMES), fields[0]);
  if (role == std::end(ROLE_NAMES)) return std::unexpected("the role is neither client nor admin");
  credential.role = static_cast<Role>(role - std::begin(ROLE_NAMES));
  if (!is_credential_name(fields[1])) return std::unexpected("not a credential name");
  credential.name = fields[1];
  if (credential.role == Role::Admin) {
    if (fields[2] != "-") return std::unexpected("an administrator reports no hosts: write \"-\"");
  } else if (fields[2] == "*") {
    credential.any_host = true;
  } else {
    for (std::string_view rest = fields[2];;) {
      const std::size_t comma = rest.find(',');
      auto host = intake::normalize_host(rest.substr(0, comma));
      if (!host) return std::unexpected("not a list of host names or \"*\"");
      credential.hosts.push_back(std::move(*host));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  const auto salt = from_hex<SALT_SIZE>(fields[3]);
  const auto hash = from_hex<HASH_SIZE>(fields[4]);
  if (!salt || !hash) return std::unexpected("the salt or the hash is not hex of the right length");
  credential.salt = *salt;
  credential.hash = *hash;
  return credential;
}

}  // namespace

bool is_credential_name(std::string_view name) {
  return !name.empty() && name.size() <= MAX_NAME_SIZE && std::all_of(name.begin(), name.end(), [](char c) {
    return is_ascii_alphanumeric(c) || c == '.' || c == '-' || c == '_';
  });
}

std::expected<std::vector<Credential>, CredentialsMalformed> parse_credentials(std::string_view text) {
  std::vector<Credential> credentials;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    auto credential = parse_line(line);
    if (!credential) return std::unexpected(CredentialsMalformed{number, std::move(credential.error())});
    const bool taken = std::any_of(credentials.begin(), credentials.end(),
                                   [&](const Credential& c) { return c.name == credential->name; });
    if (taken) return std::unexpected(CredentialsMalformed{number, "the name " + credential->name + " is taken"});
    credentials.push_back(std::move(*credential));
  }
  return credentials;
}

std::string write_credentials(const std::vector<Credential>& credentials) {
  std::string out =
      "# lanbeam-server credentials, kept by lanbeam-server add-client, add-admin and remove-client.\n"
      "# role name hosts salt HMAC-SHA256(salt, secret); the secrets themselves are nowhere.\n";
  for (const auto& c : credentials) {
    out += ROLE_NAMES[static_cast<std::size_t>(c.role)];
    out += ' ';
    out += c.name;
    out += ' ';
    if (c.role == Role::Admin) {
      out += '-';
    } else if (c.any_host) {
      out += '*';
    } else {
      for (std::size_t i = 0; i < c.hosts.size(); ++i) out += (i ? "," : "") + c.hosts[i];
    }
    out += ' ' + hex(c.salt) + ' ' + hex(c.hash) + '\n';
  }
  return out;
}

std::string new_secret() {
  std::array<std::uint8_t, SECRET_BYTES> bytes{};
  random_bytes(bytes.data(), bytes.size());
  return hex(bytes);
}

Credential make_credential(Role role, std::string name, std::vector<std::string> hosts, bool any_host,
                           std::string_view secret) {
  Credential credential{role, std::move(name), any_host, std::move(hosts), {}, {}};
  random_bytes(credential.salt.data(), credential.salt.size());
  credential.hash = keyed_hash(credential.salt, secret);
  return credential;
}

bool opens(const Credential& credential, std::string_view secret) {
  const auto hash = keyed_hash(credential.salt, secret);
  return CRYPTO_memcmp(hash.data(), credential.hash.data(), hash.size()) == 0;
}

std::optional<BasicCredentials> parse_basic_authorization(std::string_view value) {
  // "Basic" in any letter case, one or more spaces, the token.
  constexpr std::string_view SCHEME = "basic";
  if (value.size() <= SCHEME.size() || !ascii_iequals(value.substr(0, SCHEME.size()), SCHEME) ||
      value[SCHEME.size()] != ' ') {
    return std::nullopt;
  }
  value.remove_prefix(SCHEME.size());
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  const auto decoded = base64_decode(value);
  if (!decoded) return std::nullopt;
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

}  // namespace lanbeam::server::credentials
