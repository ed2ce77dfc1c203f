#include "shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "projects.h"
#include "test_tree.h"

namespace scrivlet::shell {
namespace {

using test_support::TempTree;

TEST(Shell, InspectDroppedPath) {
  TempTree tree;
  tree.file("notes/a.md", "x");
  // stat follows this link, so it is reported as a folder under its own name.
  tree.link("to_dir", tree / "notes");
  // Answers the dumped JSON, or "" after recording the failure.
  const auto ok = [](const std::string& path) {
    auto r = inspect_dropped_path(path);
    EXPECT_TRUE(r.has_value()) << path << ": " << (r ? "" : r.error().error);
    return r ? r->dump() : "";
  };
  const std::string root = tree.root().string();
  EXPECT_EQ(ok(root + "/notes/a.md"),
            R"({"path":")" + root + R"(/notes/a.md","name":"a.md","isDirectory":false})");
  EXPECT_EQ(ok(root + "/to_dir"),
            R"({"path":")" + root + R"(/to_dir","name":"to_dir","isDirectory":true})");
  // The trailing slash stays in "path", while "name" is the last folder, "notes".
  EXPECT_EQ(ok(root + "/notes/"),
            R"({"path":")" + root + R"(/notes/","name":"notes","isDirectory":true})");
  // The root has an empty name.
  EXPECT_EQ(ok("/"), R"({"path":"/","name":"","isDirectory":true})");

  std::pair<std::string, ApiError> failures[] = {
      {"notes/a.md", ApiError::bad_request("Dropped path must be absolute")},
      {"", ApiError::bad_request("Dropped path must be absolute")},
      {root + "/gone", ApiError::bad_request("No such file or directory (os error 2)")},
  };
  for (const auto& [path, error] : failures) EXPECT_EQ(inspect_dropped_path(path).error(), error);
}

TEST(Shell, RunReportsFailuresByTheMessageRules) {
  EXPECT_TRUE(run({"true"}).has_value());
  // Each case must fail with its message: stderr trimmed of spaces, blank lines and the non-ASCII
  // spacing around "gone"; an invalid byte turned into U+FFFD, encoded as EF BF BD; output on
  // stdout only, or stderr of whitespace only, giving the quoted command with quotes and
  // backslashes escaped; a child killed by a signal; a program that cannot be found.
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  } cases[] = {
      {{"sh", "-c", "printf '  no handler for it \\n\\n' >&2; exit 4"}, "no handler for it"},
      {{"sh", "-c", "printf '\\342\\200\\203gone\\302\\240' >&2; exit 4"}, "gone"},
      {{"sh", "-c", "printf 'bad \\377 byte' >&2; exit 1"}, "bad \xEF\xBF\xBD byte"},
      {{"sh", "-c", "echo out only; exit 1"}, R"("sh" "-c" "echo out only; exit 1" failed)"},
      {{"sh", "-c", "printf ' \\t' >&2; exit 1", "a \"q\""},
       R"("sh" "-c" "printf ' \\t' >&2; exit 1" "a \"q\"" failed)"},
      {{"sh", "-c", "kill -9 $$"}, R"("sh" "-c" "kill -9 $$" failed)"},
      {{"no-such-program-anywhere"}, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.argv);
    // ASSERT stops at the first unexpected success, since r.error() below would be invalid then.
    ASSERT_FALSE(r.has_value()) << c.argv.back();
    EXPECT_EQ(r.error(), ApiError::internal(c.message));
  }
}

TEST(Shell, RunDoesNotWaitForProgramsTheChildLeftBehind) {
  // A launcher that hands the file to a long-running application returns at
  // once; that application still holds the output pipes.
  const auto start = std::chrono::steady_clock::now();
  // The background sleep inherits both pipes and keeps them open for 60 seconds after sh exits.
  EXPECT_TRUE(run({"sh", "-c", "sleep 60 & echo started"}).has_value());
  // Thirty seconds is far below the sleep, so passing shows that run returned once sh itself
  // ended.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(Shell, FileUriAndCommands) {
  // The space, apostrophes and brackets are encoded, so the URL can sit inside gdbus's
  // single-quoted array; each byte of a multi-byte character is encoded on its own.
  std::pair<std::string_view, std::string_view> uris[] = {
      {"/home/u/docs/a.md", "file:///home/u/docs/a.md"},
      {"/a b/\xC3\xBC.md", "file:///a%20b/%C3%BC.md"},
      {"/p/./x//y.md", "file:///p/x/y.md"},
      {"/it's ['q'].md", "file:///it%27s%20%5B%27q%27%5D.md"},
  };
  for (const auto& [path, uri] : uris) EXPECT_EQ(file_uri(path), uri);

  // open_command keeps "./" and the space as they are.
  EXPECT_EQ(open_command("/p/./a b.md"), (std::vector<std::string>{"xdg-open", "/p/./a b.md"}));
  EXPECT_EQ(reveal_command("/p/a.md"),
            (std::vector<std::string>{
                "gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                "--object-path", "/org/freedesktop/FileManager1", "--method",
                "org.freedesktop.FileManager1.ShowItems", "['file:///p/a.md']", ""}));
  // The fallback normalizes and takes the parent folder.
  EXPECT_EQ(reveal_fallback_command("/p/./docs/a.md"),
            (std::vector<std::string>{"xdg-open", "/p/docs"}));
}

/// Stand-ins for the desktop's tools, first on PATH, that record their
/// arguments and fail when told to.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto* tool : {"gdbus", "xdg-open"}) {
      const std::string var = tool == std::string("gdbus") ? "GDBUS" : "XDG_OPEN";
      // Each script records its arguments beside itself, then prints its _ERR variable to stderr
      // and exits with its _RC variable, 0 when unset.
      const auto script = bin.file(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                             (bin / tool).string() + ".args\"\nprintf '%s' \"$" +
                                             var + "_ERR\" >&2\nexit ${" + var + "_RC:-0}\n");
      // Owner read, write and execute, so the scripts can run.
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    old_path = ::getenv("PATH");
    ::setenv("PATH", (bin.root().string() + ":" + old_path).c_str(), 1);
    project.folder_path = tree.root().string();
    // A name that a shell would act on, to show that arguments reach the tools verbatim.
    tree.file("docs/a b$(touch x).md", "x");
  }
  void TearDown() override {
    ::setenv("PATH", old_path.c_str(), 1);
    for (const auto* v : {"GDBUS_RC", "GDBUS_ERR", "XDG_OPEN_RC", "XDG_OPEN_ERR"}) ::unsetenv(v);
  }
  /// The arguments a tool was called with, one per line; "" when not called.
  std::string args_of(const char* tool) {
    // A tool that never ran left no file, and reading a missing file gives "".
    return TempTree::slurp(bin / (tool + std::string(".args")));
  }

  TempTree bin, tree;
  std::string old_path;
  Project project;
};

TEST_F(DesktopTest, OpenRunsTheDefaultApplicationLauncher) {
  ASSERT_TRUE(open_markdown_file_externally(project, "docs/a b$(touch x).md").has_value());
  EXPECT_EQ(args_of("xdg-open"), (tree / "docs/a b$(touch x).md").string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(tree / "x"));  // no shell saw the name

  ::setenv("XDG_OPEN_RC", "3", 1);
  // The "./" reaches xdg-open unnormalized and shows up in the quoted-command message, since the
  // script printed nothing to stderr.
  EXPECT_EQ(open_markdown_file_externally(project, "./docs/a b$(touch x).md").error(),
            ApiError::internal("\"xdg-open\" \"" + tree.root().string() +
                               "/./docs/a b$(touch x).md\" failed"));
  ::setenv("XDG_OPEN_ERR", "  xdg-open: no method available for opening it\n", 1);
  // Once stderr has text, the trimmed text is the whole message.
  EXPECT_EQ(open_markdown_file_externally(project, "docs/a b$(touch x).md").error(),
            ApiError::internal("xdg-open: no method available for opening it"));
}

TEST_F(DesktopTest, RevealAsksTheFileManagerThenFallsBackToTheFolder) {
  ASSERT_TRUE(reveal_markdown_file(project, "docs/a b$(touch x).md").has_value());
  // gdbus gets several arguments, one per line, so only the line holding the encoded URL array is
  // looked for.
  EXPECT_NE(args_of("gdbus").find("['" + file_uri(tree / "docs/a b$(touch x).md") + "']\n"),
            std::string::npos);
  // A successful file manager call means no fallback.
  EXPECT_EQ(args_of("xdg-open"), "");

  ::setenv("GDBUS_RC", "1", 1);
  ::setenv("GDBUS_ERR", "Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown", 1);
  // gdbus now fails, yet revealing succeeds by opening the file's folder.
  ASSERT_TRUE(reveal_markdown_file(project, "docs/a b$(touch x).md").has_value());
  EXPECT_EQ(args_of("xdg-open"), (tree / "docs").string() + "\n");

  ::setenv("XDG_OPEN_RC", "1", 1);
  ::setenv("XDG_OPEN_ERR", "no file manager\n", 1);
  // When both fail, only the fallback's stderr is reported; the gdbus text is dropped.
  EXPECT_EQ(reveal_markdown_file(project, "docs/a b$(touch x).md").error(),
            ApiError::internal("no file manager"));
}

TEST_F(DesktopTest, PathProblemsNeverRunATool) {
  // A folder counts as not found, any path that leaves the project is forbidden, and a blank path
  // is a bad request.
  std::pair<std::string, ApiError> cases[] = {
      {"docs/gone.md", ApiError::not_found("File not found")},
      {"docs", ApiError::not_found("File not found")},
      {"../x.md", ApiError::forbidden("Access denied")},
      {"/etc/hostname", ApiError::forbidden("Access denied")},
      {" ", ApiError::bad_request("No file path provided")},
  };
  for (const auto& [path, error] : cases) {
    EXPECT_EQ(reveal_markdown_file(project, path).error(), error) << path;
    EXPECT_EQ(open_markdown_file_externally(project, path).error(), error) << path;
  }
  // Neither tool ran for any of these cases.
  EXPECT_EQ(args_of("gdbus"), "");
  EXPECT_EQ(args_of("xdg-open"), "");
}

}  // namespace
}  // namespace scrivlet::shell
