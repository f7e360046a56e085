#pragma once
// Who is asking: the credentials file, read again when it changes (so that
// add-client takes effect at once, without a restart: one stat per check,
// far cheaper than the hash that follows), and the check of one
// Authorization field against it.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/credentials/credentials.h"
#include "server/credentials/credentials_file.h"

namespace lanbeam::server::access {

enum class Verdict : std::uint8_t {
  Allowed,  // `credential` names who
  Missing,  // no Basic credentials were sent
  Refused,  // an unknown name, a wrong secret, or a role that may not do this
};

class Authenticator {
 public:
  // Reads `path` now; a missing file is an empty list.
  explicit Authenticator(std::string path);

  // Checks `authorization` (the field's value, "" when absent) for `role`:
  // a client may report, an administrator may read, neither the other.
  struct Result {
    Verdict verdict = Verdict::Missing;
    std::optional<credentials::Credential> credential;
  };
  Result check(std::string_view authorization, credentials::Role role);

  // How many credentials are loaded, by role (for the start-up line).
  std::size_t count(credentials::Role role);

 private:
  void reload_if_changed();

  std::string path_;
  std::mutex mutex_;
  // The credentials as last read, never changed once made: a check takes
  // the current one under the lock and hashes outside it, so the request
  // threads do not wait for each other's hash.
  struct Loaded {
    std::vector<credentials::Credential> list;
    // Each name's first credential in `list`: a server with a credential
    // per host finds one among thousands without comparing names one by one.
    std::unordered_map<std::string, std::size_t> by_name;
  };
  std::shared_ptr<const Loaded> credentials_ = std::make_shared<const Loaded>();
  std::optional<credentials::FileStamp> stamp_;
  bool loaded_ = false;
  bool recent_ = false;  // the file was modified less than two seconds before it was read
  bool warned_ = false;
};

// Whether `credential` may report `host`.
bool may_report(const credentials::Credential& credential, std::string_view host);

}  // namespace lanbeam::server::access
