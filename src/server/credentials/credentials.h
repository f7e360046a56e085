#pragma once
// Who may report, and who may read: each client's or administrator's name
// with a keyed hash of its secret, never the secret itself. Secrets are long
// and random, so one HMAC per request is the whole check; no slow password
// hash is needed, and the comparison takes the same time wherever the hashes
// differ.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanbeam::server::credentials {

inline constexpr std::size_t SALT_SIZE = 16;
inline constexpr std::size_t HASH_SIZE = 32;     // HMAC-SHA256
inline constexpr std::size_t SECRET_BYTES = 20;  // 160 random bits
inline constexpr std::size_t MAX_NAME_SIZE = 64;

enum class Role : std::uint8_t { Client, Admin };

struct Credential {
  Role role = Role::Client;
  std::string name;
  bool any_host = false;
  std::vector<std::string> hosts;  // the host names a client may report
  std::array<std::uint8_t, SALT_SIZE> salt{};
  std::array<std::uint8_t, HASH_SIZE> hash{};
  bool operator==(const Credential&) const = default;
};

// The credentials file: one line per credential,
//   client <name> <host,host,...|*> <salt hex> <hash hex>
//   admin <name> - <salt hex> <hash hex>
// blank lines and lines starting with "#" aside.
struct CredentialsMalformed {
  std::size_t line = 0;
  std::string reason;
};
std::expected<std::vector<Credential>, CredentialsMalformed> parse_credentials(std::string_view text);
std::string write_credentials(const std::vector<Credential>& credentials);

// A name fit for a credential: 1 to 64 letters, digits, ".", "-" and "_"
// (no ":", which ends the name in an authorization field).
bool is_credential_name(std::string_view name);

// A new secret: SECRET_BYTES random bytes in lower-case hex, safe to write
// in a URL's user information as it is.
std::string new_secret();
// The credential that `secret` opens, with a fresh salt.
Credential make_credential(Role role, std::string name, std::vector<std::string> hosts, bool any_host,
                           std::string_view secret);
// Whether `secret` is the one `credential` was made with (constant time).
bool opens(const Credential& credential, std::string_view secret);

// The name and secret of an "Authorization: Basic ..." field value; nothing
// for another scheme or a value that is not Base64 of "name:secret".
struct BasicCredentials {
  std::string name, secret;
};
std::optional<BasicCredentials> parse_basic_authorization(std::string_view value);

}  // namespace lanbeam::server::credentials
