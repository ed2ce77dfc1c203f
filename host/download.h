// HTTPS downloads for the updater, through libcurl: HTTPS only, redirects
// included; bounded in size; certificates checked against the system's
// authorities (or, in tests, one authority file of the test's own).
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace scrivlet::download {

struct Options {
  /// The most bytes accepted; a longer answer fails the download.
  std::uint64_t max_bytes = 0;
  /// Trust only this certificate-authority file instead of the system's;
  /// empty for the system's. Tests set it; builds leave it empty.
  std::string ca_file;
};

/// Receives each chunk's length and the announced total length, if any.
using OnChunk = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

/// Fetches `url` into memory. The error is a text for people.
std::expected<std::string, std::string> fetch(const std::string& url, const Options& options);

/// Streams `url` into `out`, calling `on_chunk` after each chunk is written.
std::expected<void, std::string> fetch_to(const std::string& url, const Options& options,
                                          std::FILE* out, const OnChunk& on_chunk);

}  // namespace scrivlet::download
