/*
 * Builds the user-facing text of I/O errors and the wire form of ApiError.
 */
#include "error.h"

namespace scrivlet {

std::string ApiError::io_text(const std::error_code& ec) {
  // Operating-system and generic errors get their code appended; other categories give their
  // message alone.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  return ec.message();
}

nlohmann::ordered_json to_json(const ApiError& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["error"] = e.error;
  j["status"] = e.status;
  return j;
}

}  // namespace scrivlet
