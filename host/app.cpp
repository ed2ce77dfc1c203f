#include "app.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "assets.h"
#include "commands.h"
#include "export.h"
#include "menu.h"
#include "platform/shell.h"
#include "projects.h"
#include "state.h"
#include "updater.h"
#include "worker_pool.h"

namespace scrivlet::app {

namespace {

void reply_ipc(const Reply& reply, const std::function<void(platform::IpcAnswer)>& answer) {
  switch (reply.kind) {
    case Reply::Kind::Ok:
      answer({true, reply.body});
      return;
    case Reply::Kind::Error:
      answer({false, reply.body});
      return;
    case Reply::Kind::ArgumentError:
    case Reply::Kind::UnknownCommand:
      answer({false, nlohmann::json(reply.body).dump()});
      return;
  }
}

/// Where the window module is looked for, in order.
std::vector<std::filesystem::path> shell_module_paths(const std::filesystem::path& exe) {
  const auto dir = exe.parent_path();
  std::vector<std::filesystem::path> paths = {dir / SCRIVLET_SHELL_MODULE};
  auto installed = (dir / SCRIVLET_SHELL_MODULE_RELDIR / SCRIVLET_SHELL_MODULE).lexically_normal();
  if (installed != paths.front()) paths.push_back(std::move(installed));
  return paths;
}

// Registers what a start was given and names it for the page. Nothing is
// written when the registry cannot be read; the error says why, for a
// dialog in the window.
std::expected<launch::Opened, std::string> open_in_registry(
    AppState& app, const std::vector<launch::Target>& targets) {
  auto guard = app.registry_lock.lock();
  if (guard.poisoned()) return std::unexpected("Registry lock poisoned");
  auto opened = launch::open_targets(app.config_path, targets);
  if (opened) return *opened;
  return std::unexpected(opened.error().error +
                         "\n\nProject registry: " + app.config_path.string());
}

constexpr char kCannotOpen[] = "Cannot open the folder";

}  // namespace

Result<std::filesystem::path> app_data_dir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::unexpected(
        ApiError::internal("cannot resolve the application data directory: HOME is not set"));
  }
  return base / kAppId;
}

std::filesystem::path default_registry() {
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return {};
  return std::filesystem::path(home) / ".local" / "share" / kAppId / "projects.json";
}

std::string content_security_policy() {
  return "default-src 'self'; "
         "base-uri 'self'; "
         "connect-src 'self' project-asset:; "
         "font-src 'self' data:; "
         "form-action 'self'; "
         "img-src 'self' data: blob: https: http: project-asset:; "
         "media-src 'self' blob: project-asset:; "
         "object-src 'none'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "worker-src 'self' blob:";
}

std::string ui_mime_type(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [ext, type] : kTypes) {
    const std::string_view e(ext);
    if (path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0)
      return type;
  }
  return "application/octet-stream";
}

SchemeResponse serve_ui(const std::string& path,
                        const std::function<std::optional<std::string>(const std::string&)>& file) {
  std::string name = path.substr(0, path.find_first_of("?#"));
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  std::optional<std::string> body;
  // Only plain relative names are looked up; anything else is a page route.
  if (!name.empty() && name.find("..") == std::string::npos) body = file(name);
  if (!body) {
    name = "index.html";
    body = file(name);
  }
  SchemeResponse response;
  response.headers.emplace_back("Content-Security-Policy", content_security_policy());
  if (!body) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "The user interface is missing from this build";
    return response;
  }
  response.content_type = ui_mime_type(name);
  // Hashed asset names never change content; the page itself must be fresh.
  response.headers.emplace_back("Cache-Control",
                                name == "index.html" ? "no-cache" : "max-age=31536000");
  response.body = std::move(*body);
  return response;
}

std::expected<std::unique_ptr<platform::Shell>, std::string> open_shell(
    const platform::ShellOptions& options, int& argc, char**& argv) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("the executable's own path is unknown: " + ec.message());
  const auto paths = shell_module_paths(exe);
  const auto found = std::ranges::find_if(paths, [](const std::filesystem::path& p) {
    std::error_code missing;
    return std::filesystem::exists(p, missing);
  });
  if (found == paths.end()) {
    std::string looked;
    for (const auto& p : paths) looked += (looked.empty() ? "" : " or ") + p.string();
    return std::unexpected("the window module is missing (looked for " + looked + ")");
  }
  // Lazy binding keeps the window's start as fast as a linked toolkit; the
  // module is linked with every symbol resolved, so none is missing later.
  // It is never closed: the shell runs its code until the process ends.
  void* module = ::dlopen(found->c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr)
    return std::unexpected(std::string("the window module cannot be loaded: ") + ::dlerror());
  auto* create = reinterpret_cast<platform::CreateShell>(::dlsym(module, "create_shell"));
  if (create == nullptr)
    return std::unexpected("the window module " + found->string() + " has no create_shell");
  auto shell = create(options, argc, argv);
  if (!shell) return std::unexpected("the display cannot be opened");
  return shell;
}

int run(platform::Shell& shell, const std::vector<launch::Target>& targets) {
  // State objects that exist before the application is built.
  // Shared with the update checks' threads, which may outlive this call.
  auto update = std::make_shared<UpdateState>();
  WatchState watch;
  PreviewState previews;

  // Setup: the data directory and the registry path.
  auto data_dir = app_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "error while running Scrivlet: %s\n", data_dir.error().error.c_str());
    return 1;
  }
  AppState app_state(projects::config_path(*data_dir));
  auto update_desktop = std::make_shared<updater::ShellDesktop>(shell);
  auto update_settings = updater::build_settings(*data_dir);
  // A test run may point the updater at a feed and an installer of its own.
  if (shell.automated()) update_settings = updater::with_test_overrides(std::move(update_settings));
  auto updates = std::make_shared<updater::Updater>(std::move(update_settings), update,
                                                    update_desktop, shell.downloads());
  updates->check_on_startup();

  shell.set_menu(menu::build(kProductName), [&shell, updates](const std::string& id) {
    menu::handle_event(shell, *updates, id);
  });
  shell.register_scheme(
      "project-asset", [&app_state](const std::string& path, platform::Responder respond) {
        // Each request gets a thread of its own, so a slow file never holds up others.
        std::thread([registry = app_state.config_path, path, respond = std::move(respond)] {
          respond(assets::serve_asset(registry, path));
        }).detach();
      });
  shell.register_scheme("export-preview",
                        [&previews](const std::string& path, platform::Responder respond) {
                          respond(export_html::serve_preview(previews, path));
                        });
  shell.register_scheme(kAppScheme, [&shell](const std::string& path, platform::Responder respond) {
    respond(serve_ui(path, [&shell](const std::string& name) { return shell.ui_file(name); }));
  });

  // Later starts of the same registry hand their paths to this window.
  shell.set_open_handler([&shell, &app_state](std::vector<std::string> paths) {
    shell.focus_window("main");
    if (paths.empty()) return;
    auto targets = launch::classify_all(paths, "/");
    if (!targets) return shell.message_dialog(kCannotOpen, targets.error());
    auto opened = open_in_registry(app_state, *targets);
    if (!opened) return shell.message_dialog(kCannotOpen, opened.error());
    shell.emit(
        "main", "open-project",
        nlohmann::json{{"projectId", opened->project_id}, {"path", opened->document}}.dump());
  });

  const unsigned workers = std::max(4u, std::thread::hardware_concurrency());
  WorkerPool pool(workers);
  CommandContext ctx{app_state, watch, previews, *update, &shell};
  shell.set_ipc_handler([&](const std::string& command, const std::string& args_json,
                            std::function<void(platform::IpcAnswer)> answer) {
    dispatch(
        command, args_json, ctx,
        [&pool](std::function<void()> task) { pool.spawn(std::move(task)); },
        [&shell, answer = std::move(answer), main = std::this_thread::get_id()](Reply reply) {
          if (std::this_thread::get_id() == main) return reply_ipc(reply, answer);
          // Async replies come from a worker; the page is answered on the main thread.
          shell.post([reply = std::move(reply), answer] { reply_ipc(reply, answer); });
        });
  });

  shell.set_upload_handler([&](const std::string& command, const std::string& args_json,
                               platform::BodyReader body,
                               std::function<void(platform::IpcAnswer)> answer) {
    dispatch_upload(
        command, args_json, std::move(body), ctx,
        [&pool](std::function<void()> task) { pool.spawn(std::move(task)); },
        [answer = std::move(answer)](Reply reply) { reply_ipc(reply, answer); });
  });

  std::expected<launch::Opened, std::string> opened = std::unexpected("");
  if (!targets.empty()) opened = open_in_registry(app_state, targets);
  shell.create_window(
      {.label = "main",
       .title = kProductName,
       .url = std::string(kAppOrigin) + (opened ? launch::page_route(*opened) : "/"),
       .width = 1400,
       .height = 900,
       .min_width = 900,
       .min_height = 600,
       .ipc = true,
       .on_loaded = {},
       .on_destroyed = {}});
  if (!opened && !opened.error().empty()) shell.message_dialog(kCannotOpen, opened.error());
  const int status = shell.run();
  // The shell goes away after this; a check still running must not touch it.
  update_desktop->close();
  return status;
}

}  // namespace scrivlet::app
