#include "platform/rendering.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace scrivlet::platform {

namespace {

// Mesa reads its boolean variables so: "1", "true", "y" or "yes", in any
// case, turn them on; anything else leaves them off.
bool asks_for(std::string_view value) {
  for (std::string_view yes : {"1", "true", "y", "yes"}) {
    if (value.size() == yes.size() &&
        std::equal(value.begin(), value.end(), yes.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return true;
  }
  return false;
}

}  // namespace

bool draws_in_software(const std::filesystem::path& dri, const char* always_software) {
  if (always_software && asks_for(always_software)) return true;
  // An unreadable folder counts as no GPU: stopping an ornament costs little.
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

const char* still_motion_style() {
  return ":root { --ambient-motion: none; --glow-blur: none; --backdrop-blur: none; }";
}

}  // namespace scrivlet::platform
