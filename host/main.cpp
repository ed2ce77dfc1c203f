// Entry point: the scriptable command-line modes, else the desktop app.
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <string>

#include "app.h"
#include "commands.h"
#include "platform/shell.h"
#include "projects.h"
#include "state.h"
#include "worker_pool.h"

namespace {

using scrivlet::Reply;

int usage() {
  std::fputs(
      "usage: scrivlet                          start the desktop app\n"
      "       scrivlet --invoke COMMAND [ARGS]  run one command, ARGS a JSON object\n",
      stderr);
  return 2;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--invoke") == 0) {
    if (argc < 3 || argc > 4) return usage();
    return invoke(argv[2], argc == 4 ? argv[3] : "{}");
  }
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  auto shell = scrivlet::platform::create_shell(
      {.app_id = scrivlet::app::kAppId,
       .app_scheme = scrivlet::app::kAppScheme,
       .content_security_policy = scrivlet::app::content_security_policy(),
       .automation = automation},
      argc, argv);
  if (!shell) {
    std::fputs("error while running Scrivlet: the display cannot be opened\n", stderr);
    return 1;
  }
  return scrivlet::app::run(*shell);
}
