// HTTPS downloads for the updater, through libcurl: HTTPS only, redirects
// included; bounded in size; certificates checked against the system's
// authorities (or, in tests, one authority file of the test's own).
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <memory>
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

/// Fetches over HTTPS. Errors are texts for people. Safe to use from
/// several threads at once.
class Client {
 public:
  virtual ~Client() = default;
  /// Fetches `url` into memory.
  virtual std::expected<std::string, std::string> fetch(const std::string& url,
                                                        const Options& options) = 0;
  /// Streams `url` into `out`, calling `on_chunk` after each chunk is written.
  virtual std::expected<void, std::string> fetch_to(const std::string& url, const Options& options,
                                                    std::FILE* out, const OnChunk& on_chunk) = 0;
};

/// The libcurl client. It lives in the window module, not in the
/// executable: libcurl and the libraries it pulls in would otherwise be
/// loaded by every start, the headless modes included, while only a window
/// ever checks for updates.
std::shared_ptr<Client> curl_client();

}  // namespace scrivlet::download
