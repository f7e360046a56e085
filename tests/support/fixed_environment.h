#pragma once
// An environment of the test's own, for code that takes an EnvLookup.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace lanbeam::test {

// Looks names up in `vars` only; a name not in it is unset.
inline platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace lanbeam::test
