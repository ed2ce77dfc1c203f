/*
 * Parses and orders semantic version strings, validates a JSON update manifest, and throttles
 * download progress reports. parse_manifest checks the version text with parse_version, reads the
 * optional notes and pub_date, then takes the entry for one platform key (such as the one
 * platform_key returns). That entry must give an HTTPS url and a Base64 signature, which is
 * decoded and parsed as a minisign signature file. is_newer parses both of its strings and
 * compares them with compare. ProgressGate keeps a running byte count and the time of its last
 * report across calls to add.
 */
#include "release.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace scrivlet::release {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) { return std::ranges::all_of(s, is_digit); }

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // A lone "0" passes but "01" fails. A value above the uint64 range makes from_chars report an
  // error, so it also yields nullopt.
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept, so "1..2" gives "1", "", "2" and an empty input gives one empty piece,
// which the identifier and number checks then reject.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// With numeric_rule set, an all-digit identifier such as "01" fails while "0" and "10" pass.
// Without it, "01" is accepted.
bool valid_identifiers(const std::vector<std::string_view>& ids, bool numeric_rule) {
  return std::ranges::all_of(ids, [&](std::string_view id) {
    if (id.empty() || !std::ranges::all_of(id, is_identifier_char)) return false;
    // Numeric pre-release identifiers take no leading zeros; build ones may.
    return !numeric_rule || !all_digits(id) || id.size() == 1 || id[0] != '0';
  });
}

// Two numbers compare by length first, so "2" < "10". A number always ranks below a non-numeric
// identifier ("1" < "alpha"), and two non-numeric identifiers compare byte by byte.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Without leading zeros, the longer number is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a <=> b;
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

// The text member `name` of `object`: absent and null count as empty.
std::expected<std::string, std::string> optional_text(const nlohmann::json& object,
                                                      const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string())
    return std::unexpected(std::string("the release manifest's \"") + name + "\" is not a text");
  return it->get<std::string>();
}

}  // namespace

// Build metadata is cut off first, because it may itself hold '-'. For "1.0.0-rc.1+build-5" the
// build part is "build-5", and the pre-release part is then split from "1.0.0-rc.1" at its first
// dash. Later dashes stay inside identifiers, so "1.0.0-x-y" has the single pre-release identifier
// "x-y".
std::optional<Version> parse_version(std::string_view text) {
  Version v;
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(split(build, '.'), false)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto ids = split(text.substr(dash + 1), '.');
    if (!valid_identifiers(ids, true)) return std::nullopt;
    for (auto id : ids) v.pre_release.emplace_back(id);
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// Build metadata is never consulted, so two versions that differ only after '+' compare equal. For
// example, 1.0.0-alpha < 1.0.0-alpha.1 because the common identifiers match and the shorter list
// wins, and 1.0.0-alpha.1 < 1.0.0-alpha.beta because a number ranks below text.
std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  if (a.pre_release.empty() || b.pre_release.empty())
    // A release is newer than any of its pre-releases.
    return a.pre_release.empty() <=> b.pre_release.empty();
  for (size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i)
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  return a.pre_release.size() <=> b.pre_release.size();
}

// A candidate or running string that does not parse makes the result false.
bool is_newer(std::string_view candidate, std::string_view running) {
  auto c = parse_version(candidate), r = parse_version(running);
  return c && r && compare(*c, *r) > 0;
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  if (std::ranges::any_of(url, [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
      }))
    return false;
  std::string_view rest = url.substr(kScheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials in the address would be sent along; a release has none.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                                     : authority.substr(0, authority.find(':'));
  return !host.empty() && host != "[";
}

// The key is fixed at compile time. Other targets get "unsupported", which parse_manifest looks up
// like any other platform key.
std::string_view platform_key() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#else
  return "unsupported";
#endif
}

std::expected<Manifest, std::string> parse_manifest(std::string_view body,
                                                    std::string_view platform) {
  // With exceptions disabled, bad JSON yields a discarded value instead of throwing.
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) return std::unexpected("the release manifest is not JSON");
  if (!json.is_object()) return std::unexpected("the release manifest is not a JSON object");
  Manifest m;
  auto version = json.find("version");
  if (version == json.end() || !version->is_string())
    return std::unexpected("the release manifest has no \"version\"");
  m.version = version->get<std::string>();
  if (!parse_version(m.version))
    return std::unexpected("the release manifest's version \"" + m.version +
                           "\" is not a semantic version");
  auto notes = optional_text(json, "notes");
  if (!notes) return std::unexpected(notes.error());
  m.notes = *notes;
  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  m.pub_date = *pub_date;

  auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object())
    return std::unexpected("the release manifest has no \"platforms\"");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected("the release manifest has no package for " + std::string(platform));
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string())
    return std::unexpected("the release manifest has no package \"url\"");
  m.url = url->get<std::string>();
  if (!is_https_url(m.url))
    return std::unexpected("the release manifest's package address is not HTTPS: " + m.url);
  auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string())
    return std::unexpected("the release manifest has no package \"signature\"");
  // The manifest carries the whole signature file as Base64, so it is decoded before it is parsed.
  auto file = minisign::decode_base64(signature->get<std::string>());
  if (!file) return std::unexpected("the release signature is malformed: it is not Base64");
  auto parsed = minisign::parse_signature_file(*file);
  if (!parsed) return std::unexpected("the release signature is malformed: " + parsed.error());
  m.signature = std::move(*parsed);
  return m;
}

// The first call always reports. Later calls report once 100 ms have passed since the last report,
// or once the known total has been reached, after which every call reports. For example, calls at
// 0, 40 and 100 ms return true, false and true, and the 40 ms call leaves last_ unchanged. The
// byte count grows on every call, whether or not it reports.
bool ProgressGate::add(std::uint64_t length, std::optional<std::uint64_t> total,
                       Clock::time_point now) {
  downloaded_ += length;
  const bool due =
      first_ || now - last_ >= std::chrono::milliseconds(100) || (total && downloaded_ >= *total);
  first_ = false;
  if (due) last_ = now;
  return due;
}

}  // namespace scrivlet::release
