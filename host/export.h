// Exported HTML documents: saving them and serving print previews.
#pragma once

#include <string>

#include "response.h"
#include "state.h"

namespace scrivlet::export_html {

/// The policy every print preview document is served with.
extern const char* const kPreviewPolicy;

/// Answers an `export-preview` request for the document stored under the
/// path's preview id.
SchemeResponse serve_preview(PreviewState& previews, const std::string& path);

}  // namespace scrivlet::export_html
