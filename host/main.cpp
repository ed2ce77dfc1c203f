// Entry point: the scriptable command-line modes, else the desktop app.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "commands.h"
#include "launch.h"
#include "platform/shell.h"
#include "projects.h"
#include "state.h"
#include "watcher.h"
#include "worker_pool.h"

namespace {

using scrivlet::Reply;

int usage() {
  std::fputs(
      "usage: scrivlet [FOLDER|FILE.md]...       open the desktop app, on these when given\n"
      "       scrivlet --invoke COMMAND [ARGS]  run one command, ARGS a JSON object\n"
      "       scrivlet --watch [PROJECT_ID]     print each docs-changed payload as a line\n"
      "       scrivlet --version\n",
      stderr);
  return 2;
}

// The paths of a window start: every argument that is not an option (the
// toolkit takes the options it knows, such as --display=…).
std::vector<std::string> path_arguments(int argc, char** argv) {
  std::vector<std::string> paths;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (!options || !arg.starts_with("-")) {
      paths.emplace_back(arg);
    }
  }
  return paths;
}

// Runs one command as the page would, and prints its answer.
int invoke(const std::string& command, const std::string& args_json) {
  auto data_dir = scrivlet::app::app_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().error.c_str());
    return 2;
  }
  scrivlet::AppState app(scrivlet::projects::config_path(*data_dir));
  scrivlet::WatchState watch;
  scrivlet::PreviewState previews;
  scrivlet::UpdateState update;
  scrivlet::CommandContext ctx{app, watch, previews, update, nullptr};
  std::promise<Reply> done;
  {
    scrivlet::WorkerPool pool(1);
    scrivlet::dispatch(
        command, args_json, ctx,
        [&pool](std::function<void()> task) { pool.spawn(std::move(task)); },
        [&done](Reply reply) { done.set_value(std::move(reply)); });
  }
  Reply reply = done.get_future().get();
  switch (reply.kind) {
    case Reply::Kind::Ok:
      std::cout << reply.body << '\n';
      return 0;
    case Reply::Kind::Error:
      std::cout << reply.body << '\n';
      return 1;
    case Reply::Kind::ArgumentError:
    case Reply::Kind::UnknownCommand:
      std::cerr << reply.body << '\n';
      return 2;
  }
  return 2;
}

// Watches a project as the app would and prints each "docs-changed" payload
// as one JSON line until SIGINT or SIGTERM.
int watch_project(const std::optional<std::string>& project_id) {
  auto data_dir = scrivlet::app::app_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().error.c_str());
    return 2;
  }
  const auto config = scrivlet::projects::config_path(*data_dir);
  auto project = scrivlet::projects::resolve_project(config, project_id);
  if (!project) {
    std::cout << scrivlet::to_json(project.error()).dump() << std::endl;
    return 1;
  }
  // Blocked before the watcher's threads exist, so they inherit the mask and
  // the signals reach sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  scrivlet::WatchState watch;
  auto started = scrivlet::watch(watch, *project, [](const scrivlet::DocsChanged& changed) {
    const std::string line = scrivlet::to_json(changed).dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
  if (!started) {
    std::cout << scrivlet::to_json(started.error()).dump() << std::endl;
    return 1;
  }
  // Scripts wait for this line before they change files.
  std::fprintf(stderr, "watching %s (%s)\n", project->folder_path.c_str(), project->id.c_str());
  int signal = 0;
  sigwait(&stop_signals, &signal);
  scrivlet::unwatch(watch);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--invoke") == 0) {
    if (argc < 3 || argc > 4) return usage();
    return invoke(argv[2], argc == 4 ? argv[3] : "{}");
  }
  if (argc >= 2 && std::strcmp(argv[1], "--watch") == 0) {
    if (argc > 3) return usage();
    return watch_project(argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", scrivlet::app::kProductName, scrivlet::app::kVersion);
    return 0;
  }
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;

  // Every path is checked before anything is registered or handed over.
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  auto targets = scrivlet::launch::classify_all(path_arguments(argc, argv), cwd);
  if (!targets) {
    std::fprintf(stderr, "scrivlet: %s\n", targets.error().c_str());
    return 2;
  }
  auto data_dir = scrivlet::app::app_data_dir();
  std::string instance;
  if (data_dir) {
    const std::string id = scrivlet::launch::instance_id(scrivlet::app::kAppId,
                                                         scrivlet::projects::config_path(*data_dir),
                                                         scrivlet::app::default_registry());
    // An automated run never answers on the user's own name, so a person's
    // `scrivlet FOLDER` never lands in a test's window.
    if (!automation || id != scrivlet::app::kAppId) instance = id;
  }
  auto shell = scrivlet::app::open_shell(
      {.app_id = scrivlet::app::kAppId,
       .app_scheme = scrivlet::app::kAppScheme,
       .content_security_policy = scrivlet::app::content_security_policy(),
       .automation = automation,
       .instance_name = instance,
       .may_hand_over = !automation},
      argc, argv);
  if (!shell) {
    std::fprintf(stderr, "error while running Scrivlet: %s\n", shell.error().c_str());
    return 1;
  }
  if ((*shell)->is_remote()) {
    std::vector<std::string> paths;
    for (const auto& t : *targets)
      paths.push_back((t.document.empty() ? t.folder : t.document).string());
    if ((*shell)->hand_over(paths)) return 0;
    std::fputs("error while running Scrivlet: the running window did not take the paths\n", stderr);
    return 1;
  }
  return scrivlet::app::run(**shell, *targets);
}
