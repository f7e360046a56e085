#include "server/access/authenticator.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "logging/log.h"

namespace lanbeam::server::access {

Authenticator::Authenticator(std::string path) : path_(std::move(path)) {
  std::lock_guard lock(mutex_);
  reload_if_changed();
}

void Authenticator::reload_if_changed() {
  auto stamp = credentials::stamp_of(path_);
  if (!stamp) {
    if (!warned_) LB_WARN("keeping the credentials read before: {}", stamp.error().message);
    warned_ = true;
    return;
  }
  // A file changed within the clock's granularity of the last reading can
  // look the same by its stamp: until it is older than that, read it anyway.
  if (loaded_ && *stamp == stamp_ && !recent_) return;
  auto text = credentials::read_credentials_file(path_);
  if (!text) {
    if (!warned_) LB_WARN("keeping the credentials read before: {}", text.error().message);
    warned_ = true;
    return;
  }
  auto parsed = credentials::parse_credentials(text->value_or(""));
  if (!parsed) {
    if (!warned_) {
      LB_WARN("keeping the credentials read before: {} line {}: {}", path_, parsed.error().line, parsed.error().reason);
    }
    warned_ = true;
    return;
  }
  auto loaded = std::make_shared<Loaded>();
  loaded->list = std::move(*parsed);
  for (std::size_t i = 0; i < loaded->list.size(); ++i) loaded->by_name.emplace(loaded->list[i].name, i);
  credentials_ = std::move(loaded);
  stamp_ = *stamp;
  const auto now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  recent_ = stamp_.has_value() && now_ns - stamp_->modified_ns < 2'000'000'000;
  loaded_ = true;
  warned_ = false;
}

Authenticator::Result Authenticator::check(std::string_view authorization, credentials::Role role) {
  const auto basic = credentials::parse_basic_authorization(authorization);
  if (!basic) return Result{};
  std::shared_ptr<const Loaded> loaded;
  {
    std::lock_guard lock(mutex_);
    reload_if_changed();
    loaded = credentials_;
  }
  const auto found = loaded->by_name.find(basic->name);
  // An unknown name costs the same hash as a known one, so the answer's
  // timing does not tell which names exist.
  static const credentials::Credential NOBODY =
      credentials::make_credential(credentials::Role::Client, "-", {}, false, "nobody's secret");
  const bool known = found != loaded->by_name.end();
  const credentials::Credential& candidate = known ? loaded->list[found->second] : NOBODY;
  const bool opened = credentials::opens(candidate, basic->secret);
  if (!known || !opened || candidate.role != role) return Result{Verdict::Refused, std::nullopt};
  return Result{Verdict::Allowed, candidate};
}

std::size_t Authenticator::count(credentials::Role role) {
  std::lock_guard lock(mutex_);
  reload_if_changed();
  return static_cast<std::size_t>(std::count_if(credentials_->list.begin(), credentials_->list.end(),
                                                [&](const credentials::Credential& c) { return c.role == role; }));
}

bool may_report(const credentials::Credential& credential, std::string_view host) {
  if (credential.role != credentials::Role::Client) return false;
  return credential.any_host ||
         std::find(credential.hosts.begin(), credential.hosts.end(), host) != credential.hosts.end();
}

}  // namespace lanbeam::server::access
