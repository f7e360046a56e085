#pragma once
// Changes to this process's environment, as the program's own lookup and the
// processes it starts see them.

#include <optional>
#include <string>

namespace lanbeam::test {

// Sets `name` to `value`; nullopt removes it. An empty value is kept as set.
void set_process_env(const std::string& name, const std::optional<std::string>& value);

}  // namespace lanbeam::test
