// Project files for the web view: the `project-asset` scheme and the Base64
// form the page inlines into exported documents.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "error.h"
#include "response.h"
#include "safe_open.h"

namespace scrivlet {

struct Project;

namespace assets {

struct Asset {
  std::string bytes;
  std::string mime;
};

/// The MIME type for a file name, by its extension (ASCII case ignored).
std::string_view mime_for(std::string_view file_name);

/// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64(std::string_view bytes);

/// Decodes "%XX" escapes; a "%" without two hex digits stays as it is, and
/// the result has invalid UTF-8 replaced by U+FFFD.
std::string percent_decode(std::string_view text);

/// A project file open for reading, not yet read.
struct OpenAsset {
  safe_open::Fd fd;
  std::uint64_t size = 0;
  std::string mime;
};

/// Any project file, through the containment rule of the Markdown files.
Result<OpenAsset> open_asset(const std::filesystem::path& root, std::string_view rel);

/// Any project file's bytes, as `open_asset` finds it.
Result<Asset> read_asset(const std::filesystem::path& root, std::string_view rel);

/// The answer to one `project-asset` request; `uri_path` is the request
/// URL's path without its query: "/" + percent-encoded "<project id>/<path>".
/// A file found is answered as the open file (`SchemeResponse::file`).
SchemeResponse serve_asset(const std::filesystem::path& registry, std::string_view uri_path);

/// `read_markdown_asset`: {"mime", "base64"}.
Result<nlohmann::ordered_json> read_markdown_asset(const Project& project, const std::string& path);

}  // namespace assets
}  // namespace scrivlet
