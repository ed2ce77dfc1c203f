#include "platform/rendering.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace scrivlet::platform {

bool draws_in_software(const std::filesystem::path& dri, const char* always_software) {
  // Mesa reads this variable as a boolean: set and not "0"/"false" means on.
  if (always_software && *always_software) {
    std::string_view value = always_software;
    if (value != "0" && value != "false") return true;
  }
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return false;
  }
  return true;
}

bool draws_in_software() {
  return draws_in_software("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE"));
}

const char* still_motion_style() { return ":root { --ambient-motion: none; }"; }

}  // namespace scrivlet::platform
