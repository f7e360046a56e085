#include <windows.h>

#include "platform/win32_text.h"
#include "support/process_env.h"

namespace lanbeam::test {

// The wide environment is the one the program reads and children inherit;
// unlike the C runtime's _putenv it keeps an empty value as set.
void set_process_env(const std::string& name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(platform::to_wide(name).c_str(), value ? platform::to_wide(*value).c_str() : nullptr);
}

}  // namespace lanbeam::test
