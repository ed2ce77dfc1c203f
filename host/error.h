// The error envelope of every host operation. Errors become their wire form
// here and nowhere else.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

namespace scrivlet {

struct ApiError {
  std::string error;
  std::uint16_t status = 500;

  static ApiError bad_request(std::string message) { return {std::move(message), 400}; }
  static ApiError forbidden(std::string message) { return {std::move(message), 403}; }
  static ApiError not_found(std::string message) { return {std::move(message), 404}; }
  static ApiError internal(std::string message) { return {std::move(message), 500}; }
  /// An unexpected input/output failure: the system's text, status 500.
  static ApiError io(const std::error_code& ec) { return {io_text(ec), 500}; }

  /// The operating system's description of an error, as users read it
  /// ("No such file or directory (os error 2)").
  static std::string io_text(const std::error_code& ec);

  bool operator==(const ApiError&) const = default;
};

template <class T>
using Result = std::expected<T, ApiError>;

/// `{"error": …, "status": …}`, members in that order.
nlohmann::ordered_json to_json(const ApiError& e);

}  // namespace scrivlet
