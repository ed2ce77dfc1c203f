// Exported HTML documents: saving them to a file the user picks, and
// printing them through a preview window.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "error.h"
#include "platform/ipc.h"
#include "response.h"
#include "state.h"

namespace scrivlet {

namespace platform {
class Shell;
}

namespace export_html {

/// The policy every print preview document is served with.
extern const char* const kPreviewPolicy;

/// Asks where to save with the save dialog and writes `html` there. Blocks
/// the calling worker until the user answers; never call it on the main thread.
/// A `SavedExport`: {"path": the written path, or null when cancelled}.
Result<nlohmann::ordered_json> save_html(platform::Shell* shell, const std::string& file_name,
                                         const std::string& html);

/// Like `save_html`, for a document that arrives as an upload's body: it
/// goes piece by piece from `body` into the file the user chose, never whole
/// in memory. A body that fails to read leaves nothing written.
Result<nlohmann::ordered_json> save_html_from(platform::Shell* shell, const std::string& file_name,
                                              const platform::BodyReader& body);

/// Stores the document and opens a window that shows it and, once loaded,
/// the system's print dialog. Returns once the window exists.
Result<nlohmann::ordered_json> open_print_window(platform::Shell* shell, PreviewState& previews,
                                                 const std::string& title, const std::string& html);

/// A path for a dialog's answer: a path as it is, a file URL on this host
/// converted; any other URL is refused.
Result<std::string> path_from_dialog_answer(const std::string& answer);

/// Answers an `export-preview` request for the document stored under the
/// path's preview id.
SchemeResponse serve_preview(PreviewState& previews, const std::string& path);

}  // namespace export_html
}  // namespace scrivlet
