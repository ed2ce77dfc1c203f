// What the updater reads and decides without touching the network: release
// versions, the release manifest, and when download progress is reported.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minisign.h"

namespace scrivlet::release {

/// A semantic version (MAJOR.MINOR.PATCH, optional pre-release and build).
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::string build;
};

/// Parses a version by the semantic-versioning grammar; no leading "v",
/// no leading zeros in numbers, no empty identifiers.
std::optional<Version> parse_version(std::string_view text);

/// Precedence by the semantic-versioning rules: build metadata is ignored,
/// a pre-release is older than its release.
std::strong_ordering compare(const Version& a, const Version& b);

/// True when `candidate` is a valid version newer than `running`.
bool is_newer(std::string_view candidate, std::string_view running);

/// An absolute "https://" address with a host, without blanks or control
/// characters.
bool is_https_url(std::string_view url);

/// The manifest's entry for this machine ("linux-x86_64").
std::string_view platform_key();

/// The manifest's largest accepted size.
inline constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;

/// One release as the manifest announces it.
struct Manifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  minisign::Signature signature;
};

/// Reads and checks a release manifest: a JSON object with "version",
/// optional "notes" and "pub_date" texts, and under "platforms" the entry
/// for `platform` with the package's HTTPS "url" and its "signature" (the
/// minisign signature file, as Base64). The error says what is wrong.
std::expected<Manifest, std::string> parse_manifest(std::string_view body,
                                                    std::string_view platform);

/// Decides which download chunks are reported: the first, any that comes
/// 100 ms or more after the last report, and the one that completes an
/// announced total.
class ProgressGate {
 public:
  using Clock = std::chrono::steady_clock;

  /// `reported` is the time of the report that opened the download.
  explicit ProgressGate(Clock::time_point reported) : last_(reported) {}

  /// Counts a chunk; true when it is to be reported (and its time kept).
  bool add(std::uint64_t length, std::optional<std::uint64_t> total, Clock::time_point now);

  std::uint64_t downloaded() const { return downloaded_; }

 private:
  std::uint64_t downloaded_ = 0;
  bool first_ = true;
  Clock::time_point last_;
};

}  // namespace scrivlet::release
