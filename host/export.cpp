#include "export.h"

#include <algorithm>
#include <optional>

namespace scrivlet::export_html {

const char* const kPreviewPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "font-src data:; img-src data: blob: https: http:; media-src data: blob:";

SchemeResponse serve_preview(PreviewState& previews, const std::string& path) {
  std::string id = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  std::optional<std::string> document;
  {
    auto documents = previews.documents.lock();
    if (!documents.poisoned()) {
      if (auto it = documents->find(id); it != documents->end()) document = it->second;
    }
  }
  SchemeResponse response;
  response.headers.emplace_back("Cache-Control", "no-store");
  if (!document) {
    response.status = 404;
    response.body = "Export not found";
    return response;
  }
  response.content_type = "text/html; charset=utf-8";
  response.headers.emplace_back("Content-Security-Policy", kPreviewPolicy);
  response.body = std::move(*document);
  return response;
}

}  // namespace scrivlet::export_html
