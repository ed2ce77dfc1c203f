/*
 * Serves project files to the web view and to the page's Markdown export. serve_asset strips a
 * request path of its leading slashes, percent-decodes it, splits it into a project id and a
 * relative path, resolves the project through the registry and opens the file through open_asset's
 * containment checks. The result goes out either as the still-unread open file or as a JSON error,
 * each with the same cache, sandbox and origin headers. read_asset and read_markdown_asset reuse
 * the same opening and read the whole file; the latter returns it as Base64 with its MIME type.
 */
#include "assets.h"

#include <sys/stat.h>

#include <array>
#include <utility>

#include "app.h"
#include "markdown.h"
#include "projects.h"
#include "safe_open.h"
#include "utf8.h"

namespace scrivlet::assets {
namespace {

// Extensions are compared after lowercasing; any extension not listed here, HTML included, falls
// back to application/octet-stream.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMimeTypes = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"pdf", "application/pdf"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"txt", "text/plain; charset=utf-8"},
    {"log", "text/plain; charset=utf-8"},
    {"csv", "text/plain; charset=utf-8"},
    {"json", "application/json"},
}};

// Gives the value of one hex digit in either case, or -1 for any other character, which
// percent_decode takes as "not an escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A path of only whitespace, as the UTF-8 trimmer sees it, counts as blank and is refused like an
// empty one.
bool is_blank(std::string_view s) { return utf8::trim_space(s).empty(); }

SchemeResponse response(std::uint16_t status, std::string content_type, std::string body) {
  SchemeResponse r;
  r.status = status;
  r.content_type = std::move(content_type);
  r.body = std::move(body);
  r.headers = {
      {"Cache-Control", "no-cache"},
      // A project's HTML or SVG file must never run script with any origin
      // of the app.
      {"Content-Security-Policy", "sandbox; default-src 'none'"},
      // The app's page may read a file's bytes (the code viewer streams files
      // too large for one command reply); no other origin may.
      {"Access-Control-Allow-Origin", app::kAppOrigin},
  };
  return r;
}

}  // namespace

std::string_view mime_for(std::string_view file_name) {
  // Only the text after the last dot counts, so "a.png.gz" is looked up as "gz". A name with no
  // dot, or whose only dot is its first character, has no extension.
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(file_name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [known, mime] : kMimeTypes)
    if (ext == known) return mime;
  return "application/octet-stream";
}

// Each 3 bytes become 4 characters. For example, the lone byte 'f' (0x66) gives v = 0x660000,
// whose 6-bit groups 25 and 32 are 'Z' and 'g', and two '=' pads follow: "Zg==".
std::string base64(std::string_view bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Reserves 4 characters per started group of 3 bytes: 4 input bytes reserve (4+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // The 1 or 2 leftover bytes are shifted into the top of v. Two leftover bytes get one '=' pad,
  // and one leftover byte gets two.
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the '%', so a trailing "%4" stays literal. The decoded
    // byte may be anything, NUL included.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi << 4 | lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Decoding can produce byte sequences that are not UTF-8, and they are replaced here.
  return utf8::lossy(bytes);
}

Result<OpenAsset> open_asset(const std::filesystem::path& root, std::string_view rel) {
  if (is_blank(rel)) return std::unexpected(ApiError::bad_request("No asset path provided"));
  // The path is first checked as text against the root, then opened beneath a descriptor of the
  // root, so a symbolic link leading outside is caught at open time too.
  auto candidate = markdown::resolve_within_root(root, rel);
  if (!candidate) return std::unexpected(candidate.error());
  const ApiError not_found = ApiError::not_found("Asset not found");
  auto root_fd = safe_open::open_root(root);
  // A project folder that cannot be opened is reported as the asset not being found.
  if (!root_fd) return std::unexpected(not_found);

  auto file = safe_open::open_for_reading(root_fd->get(), rel);
  // An escape is reported as Access denied before the found check, and only a missing file is a
  // 404; any other failure is an I/O error.
  if (safe_open::is_escape(file.error))
    return std::unexpected(ApiError::forbidden("Access denied"));
  if (!file.found) {
    if (safe_open::is_missing(file.error)) return std::unexpected(not_found);
    return std::unexpected(ApiError::io(file.error));
  }
  // Directories and other non-regular entries are refused by the status taken at opening.
  if (!S_ISREG(file.st.st_mode))
    return std::unexpected(ApiError::bad_request("Requested path is not a file"));
  if (!file.fd) return std::unexpected(ApiError::io(file.error));
  // The descriptor is handed back unread, with the size taken at opening, so the caller decides
  // when to read.
  return OpenAsset{std::move(file.fd), static_cast<std::uint64_t>(file.st.st_size),
                   std::string(mime_for(markdown::file_name_of(rel)))};
}

Result<Asset> read_asset(const std::filesystem::path& root, std::string_view rel) {
  auto open = open_asset(root, rel);
  if (!open) return std::unexpected(open.error());
  // Reads the descriptor that passed the checks, so the bytes come from the same file that was
  // checked.
  auto bytes = safe_open::read_all(open->fd.get());
  if (!bytes) return std::unexpected(ApiError::io(bytes.error()));
  return Asset{std::move(*bytes), std::move(open->mime)};
}

SchemeResponse serve_asset(const std::filesystem::path& registry, std::string_view uri_path) {
  while (uri_path.starts_with('/')) uri_path.remove_prefix(1);
  // Decoding happens before splitting, so an encoded "%2F" separates id and path just as "/" does,
  // and an encoded ".." reaches the containment check as "..".
  const std::string decoded = percent_decode(uri_path);
  std::optional<std::string> id;
  std::string rel = decoded;
  // A slash at the front leaves the id unset, and so does a path with no slash at all, where the
  // whole text is the file path. The tests show both cases selecting the first enabled project.
  if (const auto slash = decoded.find('/'); slash != std::string::npos) {
    if (slash > 0) id = decoded.substr(0, slash);
    rel = decoded.substr(slash + 1);
  }
  auto project = projects::resolve_project(registry, id);
  Result<OpenAsset> asset =
      project ? open_asset(project->folder_path, rel) : std::unexpected(project.error());
  // Project errors and file errors alike become {"error": text}, sent with their own status.
  if (!asset) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["error"] = asset.error().error;
    return response(asset.error().status, "application/json", body.dump());
  }
  SchemeResponse r = response(200, std::move(asset->mime), {});
  // The body stays empty: the open descriptor is shared into the response and read when the web
  // view takes it, with file_size taken at opening.
  r.file = std::make_shared<safe_open::Fd>(std::move(asset->fd));
  r.file_size = asset->size;
  return r;
}

Result<nlohmann::ordered_json> read_markdown_asset(const Project& project,
                                                   const std::string& path) {
  auto asset = read_asset(project.folder_path, path);
  if (!asset) return std::unexpected(asset.error());
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["mime"] = asset->mime;
  // The whole file is held in memory, and Base64 makes it about a third larger.
  j["base64"] = base64(asset->bytes);
  return j;
}

}  // namespace scrivlet::assets
