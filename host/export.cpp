/*
 * Saves exported HTML to a file the user picks, and serves print previews. To save, the calling
 * worker posts the save dialog to the main thread and blocks on a future until the dialog answers.
 * The answer becomes a local path, and the file is written atomically, from a whole string or
 * piece by piece from an upload body. To print, the HTML is stored in PreviewState under a fresh
 * id, and a window opens whose URL names that id. serve_preview answers that window's requests
 * from the same map, and the entry is erased when the window is destroyed.
 */
#include "export.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "assets.h"
#include "fsutil.h"
#include "platform/shell.h"
#include "projects.h"
#include "utf8.h"

namespace scrivlet::export_html {

// Blocks everything by default, then allows inline script and style, fonts from data URLs, images
// from data, blob and http(s), and media from data and blob.
const char* const kPreviewPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "font-src data:; img-src data: blob: https: http:; media-src data: blob:";

namespace {

ApiError no_window() { return ApiError::internal("No application window is available"); }

// Runs `task` on the main thread and waits for the value it hands to `done`.
template <class T, class Task>
T on_main_thread(platform::Shell& shell, Task task) {
  // The promise is shared because the posted task and the `done` callback both outlive this
  // frame's use of it. Calling this on the main thread would wait for a task that only that thread
  // can run.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  shell.post([task = std::move(task), promise]() mutable {
    task([promise](T value) { promise->set_value(std::move(value)); });
  });
  return future.get();
}

std::string preview_id() {
  // Hyphens are removed so the id forms one URL path segment and one window label.
  std::string id = projects::new_uuid_v4();
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return id;
}

}  // namespace

Result<std::string> path_from_dialog_answer(const std::string& answer) {
  const auto colon = answer.find(':');
  const auto slash = answer.find('/');
  // No colon, or a slash before the first colon, means a plain path: "/tmp/a:b.html" has its slash
  // before its colon and is returned unchanged.
  if (colon == std::string::npos || (slash != std::string::npos && slash < colon)) return answer;
  std::string scheme = answer.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
  for (const char* host : {"file:///", "file://localhost/"}) {
    std::string_view prefix(host);
    if (scheme == "file" && answer.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), answer.begin(),
                   [](char a, char b) { return ::tolower(a) == ::tolower(b); }))
      return "/" + assets::percent_decode(answer.substr(prefix.size()));
  }
  return std::unexpected(ApiError::internal("The chosen location is not a local file: " + answer));
}

namespace {

// Asks where to save, then has `write` fill that file atomically.
Result<nlohmann::ordered_json> save_with_dialog(
    platform::Shell* shell, const std::string& file_name,
    const std::function<std::error_code(const std::filesystem::path&)>& write) {
  if (!shell) return std::unexpected(no_window());
  auto answer = on_main_thread<std::optional<std::string>>(*shell, [shell, file_name](auto done) {
    shell->save_file_dialog("Save HTML export", file_name,
                            platform::FileFilter{"HTML document", "html"}, std::move(done));
  });
  nlohmann::ordered_json saved = nlohmann::ordered_json::object();
  // A cancelled dialog succeeds with a null path, and `write` never runs, so an upload body is
  // never read.
  if (!answer) {
    saved["path"] = nullptr;
    return saved;
  }
  auto path = path_from_dialog_answer(*answer);
  if (!path) return std::unexpected(path.error());
  // A failed write becomes a 500 carrying the system's text.
  if (auto ec = write(*path)) return std::unexpected(ApiError::io(ec));
  saved["path"] = utf8::lossy(*path);
  return saved;
}

// Large enough that a document of tens of megabytes takes few reads.
constexpr std::size_t kBodyPiece = 1 << 20;

}  // namespace

Result<nlohmann::ordered_json> save_html(platform::Shell* shell, const std::string& file_name,
                                         const std::string& html) {
  // `html` is captured by reference; this is sound because `write` runs inside save_with_dialog
  // before it returns.
  return save_with_dialog(shell, file_name, [&html](const std::filesystem::path& path) {
    return fsutil::atomic_write(path, html);
  });
}

Result<nlohmann::ordered_json> save_html_from(platform::Shell* shell, const std::string& file_name,
                                              const platform::BodyReader& body) {
  // Keeps the body's own error apart from the writer's, because the writer can only return an
  // error_code.
  std::optional<std::string> unreadable;
  auto saved =
      save_with_dialog(shell, file_name, [&body, &unreadable](const std::filesystem::path& path) {
        return fsutil::atomic_write_from(path, [&body, &unreadable](int fd) -> std::error_code {
          // One 1 MiB buffer, reused for every read.
          std::vector<char> piece(kBodyPiece);
          for (;;) {
            auto got = body(piece);
            if (!got) {
              unreadable = got.error();
              // A non-empty error from the writer makes `atomic_write_from` fail, and the reply
              // then names the body's failure instead of the generic I/O error.
              return std::make_error_code(std::errc::io_error);
            }
            // A read of zero bytes ends the body.
            if (*got == 0) return {};
            if (auto ec = fsutil::write_all(fd, std::string_view(piece.data(), *got))) return ec;
          }
        });
      });
  // Checked before `saved`, which at this point holds only the generic io_error.
  if (unreadable)
    return std::unexpected(
        ApiError::internal("The document could not be received: " + *unreadable));
  return saved;
}

Result<nlohmann::ordered_json> open_print_window(platform::Shell* shell, PreviewState& previews,
                                                 const std::string& title,
                                                 const std::string& html) {
  if (!shell) return std::unexpected(no_window());
  const std::string id = preview_id();
  {
    // The document is stored before the window exists, so the window's first request finds it.
    auto documents = previews.documents.lock();
    if (documents.poisoned()) return std::unexpected(ApiError::internal("Preview lock poisoned"));
    (*documents)[id] = html;
  }
  const std::string label = "print-" + id;
  const platform::WindowOptions window{
      .label = label,
      .title = title + " — Print",
      .url = "export-preview://localhost/" + id,
      .width = 900,
      .height = 1000,
      .min_width = 0,
      .min_height = 0,
      .ipc = false,
      // Printing starts a moment after each load, so the page has painted.
      .on_loaded =
          [shell, label] {
            // The wait runs on its own thread so the main thread stays free; printing is posted
            // back to the main thread.
            std::thread([shell, label] {
              std::this_thread::sleep_for(std::chrono::milliseconds(400));
              shell->post([shell, label] { shell->print_window(label); });
            }).detach();
          },
      .on_destroyed =
          [&previews, id] {
            // Erasing on close keeps the map from holding documents of closed windows.
            auto documents = previews.documents.lock();
            if (!documents.poisoned()) documents->erase(id);
          },
  };
  // The window is created on the main thread, and `done` runs right after, so this call returns
  // once `create_window` has returned.
  on_main_thread<bool>(*shell, [shell, window](auto done) {
    shell->create_window(window);
    done(true);
  });
  return nlohmann::ordered_json(nullptr);
}

SchemeResponse serve_preview(PreviewState& previews, const std::string& path) {
  // Leading slashes are dropped, so "/abc" gives id "abc". A path of only slashes gives an empty
  // id, which matches nothing.
  std::string id = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  std::optional<std::string> document;
  {
    auto documents = previews.documents.lock();
    if (!documents.poisoned()) {
      // Copied out, so the lock is released before the response is built.
      if (auto it = documents->find(id); it != documents->end()) document = it->second;
    }
  }
  SchemeResponse response;
  // "no-store" goes on the 404 as well, so no answer for a preview id is cached.
  response.headers.emplace_back("Cache-Control", "no-store");
  // A poisoned lock is answered the same as an unknown id.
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
