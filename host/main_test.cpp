// The executable as scripts and the desktop start it: the headless modes
// neither link nor load the toolkit, and the window modes find the window
// module beside the executable or in its installed place, and say so
// plainly when it is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_tree.h"

extern char** environ;

namespace scrivlet {
namespace {

using test_support::TempTree;
namespace fs = std::filesystem;

struct Exit {
  int status = -1;  // the exit status, or -1 when a signal ended the process
  std::string out, err;
};

/// A started process with standard error on a pipe, standard output into `out`.
class Child {
 public:
  Child(const fs::path& exe, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const fs::path& out) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    err_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> argv_text = {exe.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // No display, and no backend that finds one by itself: a window mode
    // that finds its module fails in a known way instead of opening a window.
    std::vector<std::string> env_text(env);
    env_text.push_back("GDK_BACKEND=x11");
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view var(*e);
      if (!var.starts_with("DISPLAY=") && !var.starts_with("WAYLAND_DISPLAY=") &&
          !var.starts_with("GDK_BACKEND="))
        env_text.push_back(*e);
    }
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  /// Standard error up to and with the first line end, or all of it.
  std::string read_err_line() {
    std::string line;
    char c;
    while (::read(err_, &c, 1) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }

  Exit wait(const fs::path& out) {
    Exit e;
    char buf[4096];
    for (ssize_t n; (n = ::read(err_, buf, sizeof buf)) > 0;) e.err.append(buf, n);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    e.out = TempTree::slurp(out);
    return e;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
};

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.dir("project");
    tree.file(
        "projects.json",
        R"({"projects":[{"id":"p1","name":"Docs","folderPath":")" + (tree / "project").string() +
            R"(","enabled":true,"excludedMarkdownFolders":[],)"
            R"("createdAt":"2024-01-01T00:00:00.000Z","updatedAt":"2024-01-01T00:00:00.000Z"}]})");
    env = {"SCRIVLET_PROJECTS_CONFIG=" + (tree / "projects.json").string(),
           "XDG_DATA_HOME=" + (tree / "data").string()};
  }

  /// The built executable at `rel` in the tree, where it looks for its
  /// module by its own path, with the module at `module_rel` unless that is
  /// empty.
  fs::path place(const std::string& rel, const std::string& module_rel) {
    const fs::path exe = tree / rel;
    put(SCRIVLET_BIN, exe);
    if (!module_rel.empty()) put(SCRIVLET_SHELL_MODULE_FILE, tree / module_rel);
    return exe;
  }
  /// A hard link where it can be (the built files are large), else a copy.
  static void put(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to);
  }

  Exit run(const fs::path& exe, const std::vector<std::string>& args,
           const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> all = env;
    all.insert(all.end(), extra_env.begin(), extra_env.end());
    return Child(exe, args, all, tree / "out").wait(tree / "out");
  }

  TempTree tree;
  std::vector<std::string> env;
};

TEST_F(ExecutableTest, HeadlessModesRunWithoutTheWindowModule) {
  const fs::path exe = place("bin/scrivlet", "");
  const Exit listed = run(exe, {"--invoke", "list_projects"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find(R"("id":"p1")"), std::string::npos) << listed.out;
  EXPECT_EQ(run(exe, {"--invoke", "no_such_command"}).status, 2);
  const Exit missing =
      run(exe, {"--invoke", "read_markdown_file", R"({"projectId":"p1","path":"no.md"})"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "{\"error\":\"File not found\",\"status\":404}\n");

  Child watching(exe, {"--watch", "p1"}, env, tree / "watch-out");
  EXPECT_TRUE(watching.read_err_line().starts_with("watching "));
  // Nothing of the toolkit is in the watching process.
  const std::string maps = TempTree::slurp("/proc/" + std::to_string(watching.pid()) + "/maps");
  for (const char* lib : {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk"})
    EXPECT_EQ(maps.find(lib), std::string::npos) << lib;
  ASSERT_EQ(::kill(watching.pid(), SIGTERM), 0);
  EXPECT_EQ(watching.wait(tree / "watch-out").status, 0);
}

TEST_F(ExecutableTest, LinksNoToolkitLibrary) {
  // The dynamic loader lists what the executable needs, and exits.
  const Exit trace = run(SCRIVLET_BIN, {}, {"LD_TRACE_LOADED_OBJECTS=1"});
  ASSERT_EQ(trace.status, 0) << trace.err;
  EXPECT_NE(trace.out.find("libc.so"), std::string::npos) << trace.out;
  for (const char* lib : {"libgtk", "libgdk", "libwebkit2gtk", "libjavascriptcoregtk", "libglib"})
    EXPECT_EQ(trace.out.find(lib), std::string::npos) << lib << " in\n" << trace.out;
}

TEST_F(ExecutableTest, WindowModesFindTheModuleOrNameWhereTheyLooked) {
  const fs::path installed =
      (fs::path("bin") / SCRIVLET_SHELL_MODULE_RELDIR / SCRIVLET_SHELL_MODULE).lexically_normal();
  const std::string no_display = "error while running Scrivlet: the display cannot be opened\n";
  struct Case {
    std::string module_rel;  // "": no module anywhere
    std::function<std::string(const fs::path& base)> err;
  } cases[] = {
      // Found, loaded, and stopped by the missing display: the module's own answer.
      {std::string("bin/") + SCRIVLET_SHELL_MODULE, [&](const fs::path&) { return no_display; }},
      {installed.string(), [&](const fs::path&) { return no_display; }},
      {"",
       [&](const fs::path& base) {
         return "error while running Scrivlet: the window module is missing (looked for " +
                (base / "bin" / SCRIVLET_SHELL_MODULE).string() + " or " +
                (base / installed).string() + ")\n";
       }},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.module_rel);
    const std::string base = "layout" + std::to_string(i) + "/";
    const fs::path exe =
        place(base + "bin/scrivlet", c.module_rel.empty() ? "" : base + c.module_rel);
    for (const auto& args : {std::vector<std::string>{}, {"--automation"}}) {
      const Exit e = run(exe, args);
      EXPECT_EQ(e.status, 1);
      EXPECT_EQ(e.err, c.err(tree / base));
    }
  }
}

}  // namespace
}  // namespace scrivlet
