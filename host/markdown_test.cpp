/*
 * Tests for the Markdown documents of a project: the time and name helpers, the exclusion rule,
 * the scan's filtering, order, metadata and long-path handling, and reading, saving and creating
 * one document. FileTest builds a project tree with links that stay inside and links into a second
 * temporary tree, and kContainment holds the refusals that reading, saving and the desktop target
 * lookup must all give for them. Further tests use special files, other users' files, leftover
 * temporary files and a thread that keeps swapping a folder for a link, checking that nothing
 * outside the project is read, written or created.
 */
#include "markdown.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

#include "assets.h"
#include "code_files.h"
#include "projects.h"
#include "test_tree.h"

namespace scrivlet::markdown {
namespace {

using test_support::TempTree;

// The replacement character in UTF-8, which lossy conversion puts in place of the invalid bytes
// used below.
const std::string kFffd = "\xEF\xBF\xBD";

// The creation mask the tests run under, read without changing it for long.
const mode_t kUmask = [] {
  // The mask can only be read by setting it, so it is set to 0 and put back at once; this runs
  // during static initialisation, before any test starts threads.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

std::vector<std::string> paths_of(const std::vector<MarkdownEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.path);
  return paths;
}

// Sets both access and modification time; flag 0 follows a link at `p`.
void set_mtime(const std::filesystem::path& p, time_t sec, long nsec) {
  const timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// 123999999 nanoseconds shows truncation to .123; -1 with half a second shows that times before
// 1970 count back from the epoch; the last case checks a leap day.
TEST(Markdown, FormatFileTime) {
  struct Case {
    std::int64_t sec;
    std::uint32_t nsec;
    std::string_view want;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00.000Z"},
      {1714555800, 123999999, "2024-05-01T09:30:00.123Z"},  // truncated, not rounded
      {1714555800, 5000000, "2024-05-01T09:30:00.005Z"},
      {-1, 500000000, "1969-12-31T23:59:59.500Z"},
      {951782400, 0, "2000-02-29T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_file_time(c.sec, c.nsec), c.want) << c.sec;
}

// Trailing slashes and "." are skipped to the last real component; "/a/.." ends in ".." and "/"
// has no component, so both give "".
TEST(Markdown, FileNameOf) {
  std::pair<std::string_view, std::string> cases[] = {
      {"README.md", "README.md"},
      {"./README.md", "README.md"},
      {"/a/b/c.md", "c.md"},
      {"/a/b/", "b"},
      {"/a/b/.", "b"},
      {"/", ""},
      {"/a/..", ""},
      {"a//b.md", "b.md"},
      {"bad\xFF.md", "bad" + kFffd + ".md"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(file_name_of(in), want) << in;
}

// Fixed names at any depth against the project's own list, which needs the whole relative path:
// "other/docs/old" and "docs/older" are walked, and case matters both ways.
TEST(Markdown, IsExcludedDir) {
  const ExclusionSet set = {"docs/old", "a b"};
  struct Case {
    std::string_view name, rel;
    bool excluded;
  } cases[] = {
      {".git", ".git", true},
      {"node_modules", "deep/er/node_modules", true},
      {"__pycache__", "x/__pycache__", true},
      {"Pods", "app/ios/Pods", true},
      {"build", "build", true},
      {"dist", "web/dist", true},
      {".tmp", ".tmp", true},
      {".idea", ".idea", true},
      {".gradle", ".gradle", true},
      {".vscode", ".vscode", true},
      {".cache", ".cache", true},
      {"Build", "Build", false},  // names are case-sensitive
      {".github", ".github", false},
      {"old", "docs/old", true},
      {"older", "docs/older", false},
      {"old", "other/docs/old", false},
      {"Old", "docs/Old", false},
      {"a b", "a b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_excluded_dir(c.name, c.rel, set), c.excluded) << c.rel;
}

class ScanTest : public ::testing::Test {
 protected:
  // The project folder; `outside` is a second tree that links may point into and that must stay
  // untouched.
  TempTree tree;
  TempTree outside;
};

// Every kind of entry the scan must skip next to ones it must keep: the exclusion "docs/old", the
// fixed folder names at several depths, suffixes other than a lowercase ".md", links to folders
// and files inside and outside, and a folder and a FIFO with a document's name. Kept are ".md",
// "Build/t.md", ".github/u.md" and folders merely named like an excluded one elsewhere.
TEST_F(ScanTest, ListsMarkdownFilesSkippingExcludedFoldersAndLinks) {
  for (const auto* rel :
       {"README.md", "docs/guide/intro.md", "docs/old/gone.md", "docs/older/kept.md",
        "other/docs/old/kept.md", "node_modules/x.md", "pkg/node_modules/deep/y.md", "a/.git/z.md",
        "a/b/__pycache__/p.md", "app/ios/Pods/q.md", "build/r.md", "web/dist/s.md", "Build/t.md",
        ".github/u.md", "Notes.MD", "notes.markdown", ".md", "docs/plain.txt"})
    tree.file(rel, "# x\n");
  outside.file("elsewhere.md", "outside");
  tree.link("linked_dir", tree / "docs");      // a link to a folder inside
  tree.link("outside_dir", outside.root());    // and one to a folder outside
  tree.link("linked.md", tree / "README.md");  // links to files are not listed either
  tree.dir("folder.md");                       // a folder with a Markdown name
  ASSERT_EQ(::mkfifo((tree / "pipe.md").c_str(), 0644), 0);

  // The exclusion list is normalised again before use.
  const auto entries = scan_markdown_files(tree.root(), false, {" \\docs\\old/ "});
  auto paths = paths_of(entries);
  // Sorted because only membership is checked here; the order has its own test.
  std::ranges::sort(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{".github/u.md", ".md", "Build/t.md", "README.md",
                                             "docs/guide/intro.md", "docs/older/kept.md",
                                             "other/docs/old/kept.md"}));
  // With no content requested no entry carries any; dir is everything before the last slash, or
  // "." at the top, and name everything after it.
  for (const auto& e : entries) {
    EXPECT_FALSE(e.content.has_value());
    EXPECT_EQ(e.dir,
              e.path.find('/') == std::string::npos ? "." : e.path.substr(0, e.path.rfind('/')));
    EXPECT_EQ(e.name, e.path.substr(e.path.rfind('/') + 1));
  }
}

/// The order of a plain recursive walk over the directory listings.
void reference_walk(const std::filesystem::path& dir, const std::string& rel,
                    std::vector<std::string>& out) {
  // std::filesystem yields entries in the system's listing order, the order the scan must keep.
  // Links are skipped before the folder test because is_directory follows them.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    const std::string path = rel.empty() ? name : rel + "/" + name;
    if (e.is_symlink()) continue;
    if (e.is_directory()) {
      reference_walk(e.path(), path, out);
    } else if (e.is_regular_file() && name.ends_with(".md")) {
      out.push_back(path);
    }
  }
}

// A fixed seed makes the same tree every run. Each folder d1 to d299 goes under a random earlier
// one, so nesting forms by chance, and the depth check below makes sure it did.
TEST_F(ScanTest, OrderIsDepthFirstListingOrderWhateverTheThreads) {
  // Nested folders with files before, between and after them.
  std::minstd_rand rng(4);
  // The empty string is the project folder itself.
  std::vector<std::string> folders = {""};
  for (int i = 1; i < 300; ++i) {
    const std::string& parent = folders[rng() % folders.size()];
    folders.push_back((parent.empty() ? "" : parent + "/") + "d" + std::to_string(i));
    tree.dir(folders.back());
  }
  // 900 files spread over all folders, those with i divisible by 3 named .txt, which leaves 600
  // documents.
  for (int i = 0; i < 900; ++i) {
    const std::string& folder = folders[rng() % folders.size()];
    tree.file((folder.empty() ? "" : folder + "/") + "f" + std::to_string(i) +
              (i % 3 ? ".md" : ".txt"));
  }
  std::vector<std::string> want;
  reference_walk(tree.root(), "", want);
  const auto deepest =
      std::ranges::max(want, {}, [](const std::string& p) { return std::ranges::count(p, '/'); });
  EXPECT_GE(std::ranges::count(deepest, '/'), 5);
  ASSERT_EQ(want.size(), 600u);
  // 4 is repeated because a race between workers might show only sometimes; every run must equal
  // the sequential reference exactly.
  for (const unsigned threads : {1U, 2U, 4U, 4U, 4U, 8U})
    EXPECT_EQ(paths_of(scan_markdown_files(tree.root(), false, {}, threads)), want) << threads;
}

// README.md gets 5 bytes and the time 1714555800.123456789 seconds, which the listing must show
// with .123.
TEST_F(ScanTest, EntryMetadataAndContent) {
  set_mtime(tree.file("README.md", "hello"), 1714555800, 123456789);
  tree.file("docs/bad.md", "caf\xE9");  // Latin-1, not UTF-8
  tree.file("docs/empty.md", "");

  const auto plain = scan_markdown_files(tree.root(), false, {});
  std::map<std::string, MarkdownEntry> by_path;
  for (const auto& e : plain) by_path[e.path] = e;
  ASSERT_EQ(by_path.size(), 3u);  // without content the undecodable file is listed
  EXPECT_EQ(by_path["README.md"].size, 5u);
  EXPECT_EQ(by_path["README.md"].last_modified, "2024-05-01T09:30:00.123Z");
  EXPECT_EQ(to_json(by_path["README.md"]).dump(),
            R"({"path":"README.md","name":"README.md","dir":".","size":5,)"
            R"("lastModified":"2024-05-01T09:30:00.123Z"})");

  by_path.clear();
  for (const auto& e : scan_markdown_files(tree.root(), true, {})) by_path[e.path] = e;
  // With content the Latin-1 file is dropped, and the empty file has a content that is present and
  // empty.
  EXPECT_EQ(by_path.size(), 2u);
  EXPECT_FALSE(by_path.contains("docs/bad.md"));
  EXPECT_EQ(by_path["README.md"].content, "hello");
  EXPECT_EQ(by_path["docs/empty.md"].content, "");
  EXPECT_EQ(to_json(by_path["README.md"]).dump(),
            R"({"path":"README.md","name":"README.md","dir":".","size":5,)"
            R"("lastModified":"2024-05-01T09:30:00.123Z","content":"hello"})");
}

// Invalid bytes are replaced in folder names too, so path, dir and name all carry the replacement
// character.
TEST_F(ScanTest, NamesThatAreNotUtf8AreReplaced) {
  tree.file("d\xFE/n\xFF.md", "x");
  const auto entries = scan_markdown_files(tree.root(), false, {});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "d" + kFffd + "/n" + kFffd + ".md");
  EXPECT_EQ(entries[0].dir, "d" + kFffd);
  EXPECT_EQ(entries[0].name, "n" + kFffd + ".md");
}

/// Makes nested folders below `root`, each named by 200 "d"s, until a file
/// name of at most 250 bytes in the last one makes a relative path `length`
/// bytes long; answers that folder's relative path. They are made one by
/// one, since the whole path is longer than a single call takes.
std::string deep_folder(const std::filesystem::path& root, std::size_t length) {
  // A 200-byte name stays below the usual 255-byte limit on a single name.
  const std::string name(200, 'd');
  std::string rel;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Each folder adds 201 bytes with its slash. For `length` 4000 the loop stops after 19 folders:
  // at 18 the path is 3617 bytes and 3617 + 1 + 250 = 3868 is still short of 4000, at 19 it is
  // 3818 and 4069 reaches it, leaving 181 bytes for the name.
  while (fd >= 0 && length > rel.size() + 1 + 250) {
    ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    rel += rel.empty() ? name : "/" + name;
  }
  // A failed mkdirat shows up as a failed openat, which ends the loop with fd below 0.
  if (fd < 0) throw std::runtime_error("cannot make " + rel);
  ::close(fd);
  return rel;
}

/// A document at `rel` below `root`, written through a descriptor of its
/// folder.
void deep_document(const std::filesystem::path& root, const std::string& rel) {
  // `rel` must contain a slash: the folder is opened by its relative path and the file by its name
  // alone.
  const auto slash = rel.rfind('/');
  const int dir = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int folder = ::openat(dir, rel.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int fd =
      ::openat(folder, rel.substr(slash + 1).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // Written counts only when the open worked and all four bytes went out; all descriptors are
  // closed before any throw.
  const bool written = fd >= 0 && ::write(fd, "deep", 4) == 4;
  for (const int open_fd : {fd, folder, dir})
    if (open_fd >= 0) ::close(open_fd);
  if (!written) throw std::runtime_error("cannot write " + rel);
}

// Two documents in the same deep folder, one at exactly the allowed length and one a byte over, so
// the limit is checked at its edge.
TEST_F(ScanTest, DocumentsTheSystemCannotSaveAreLeftOutWithAMessage) {
  tree.file("top.md");
  // The whole real path of a document, with the final NUL, must fit in
  // PATH_MAX bytes for a save to find its folder.
  const std::size_t room =
      PATH_MAX - 1 - (std::filesystem::canonical(tree.root()).native().size() + 1);
  const std::string folder = deep_folder(tree.root(), room);
  // With room 4000 and the 3818-byte folder from the example above, fits gets 4000 - 3818 - 4 =
  // 178 "a"s and totals 3818 + 1 + 178 + 3 = 4000 bytes; too_long gets one byte more.
  const std::string fits = folder + "/" + std::string(room - folder.size() - 1 - 3, 'a') + ".md";
  const std::string too_long = folder + "/" + std::string(room - folder.size() - 3, 'b') + ".md";
  ASSERT_EQ(fits.size(), room);
  ASSERT_EQ(too_long.size(), room + 1);
  deep_document(tree.root(), fits);
  deep_document(tree.root(), too_long);

  // leave_out writes to the process's standard error, so it is captured around the scan.
  testing::internal::CaptureStderr();
  auto paths = paths_of(scan_markdown_files(tree.root(), false, {}));
  const std::string err = testing::internal::GetCapturedStderr();
  std::ranges::sort(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{fits, "top.md"}));
  EXPECT_NE(err.find("[markdown] left out of the document list"), std::string::npos) << err;
  EXPECT_NE(err.find(too_long), std::string::npos) << err;
  // Only the document that was left out is named.
  EXPECT_EQ(err.find(fits), std::string::npos) << err;

  // What is listed can be read and saved.
  EXPECT_EQ(read_markdown_file(tree.root(), fits)->content, "deep");
  // At exactly the limit a save still succeeds, and its text reads back.
  const nlohmann::json text = "saved";
  const auto saved = save_markdown_file(tree.root(), fits, &text);
  ASSERT_TRUE(saved.has_value()) << saved.error().error;
  EXPECT_EQ(read_markdown_file(tree.root(), fits)->content, "saved");
}

// A missing project folder is not an error for a listing.
TEST_F(ScanTest, MissingFolderGivesEmptyList) {
  EXPECT_TRUE(scan_markdown_files(tree / "nope", true, {}).empty());
}

/// A project with a few files and links in and out of it.
class FileTest : public ::testing::Test {
 protected:
  // in.md and in_rel.md stay inside, with an absolute and a relative target; out.md and out_dir
  // lead into `outside`, and up.md does so through a relative target with "..", which the request
  // "up.md" does not show. guide.MD differs only in case, bad.md holds invalid UTF-8, and
  // folder.md and pipe.md carry a document's name without being regular files.
  void SetUp() override {
    tree.file("README.md", "# Readme\n");
    tree.file("docs/guide.md", "guide");
    tree.file("docs/guide.MD", "upper");
    tree.file("docs/bad.md", "\xFF\xFE");
    tree.file("notes.txt", "text");
    tree.dir("folder.md");
    outside.file("secret.md", "SECRET");
    outside.file("dir/secret.md", "SECRET");
    tree.link("in.md", tree / "docs/guide.md");
    tree.link("in_rel.md", "docs/guide.md");
    tree.link("out.md", outside / "secret.md");
    tree.link("out_dir", outside / "dir");
    tree.link("up.md", "../" + outside.root().filename().string() + "/secret.md");
    ASSERT_EQ(::mkfifo((tree / "pipe.md").c_str(), 0644), 0);
  }
  TempTree tree;
  TempTree outside;
};

// One expected refusal: the request path, the HTTP-style status and the error text.
struct ErrorCase {
  std::string rel;
  std::uint16_t status;
  std::string_view message;
};

// Refusals shared by reading, saving and the desktop actions.
const ErrorCase kContainment[] = {
    {"", 400, "No file path provided"},
    {" \t", 400, "No file path provided"},
    {"\xC2\xA0\xE3\x80\x80", 400, "No file path provided"},  // no-break and ideographic spaces
    {"../secret.md", 403, "Access denied"},
    {"/etc/hosts.md", 403, "Access denied"},
    {"docs/../../x.md", 403, "Access denied"},
    {"docs/../README.md", 403, "Access denied"},  // any ".." at all
    {"out.md", 403, "Access denied"},
    {"out_dir/secret.md", 403, "Access denied"},
    {"up.md", 403, "Access denied"},
    {"docs/none.md", 404, "File not found"},
    {"folder.md", 404, "File not found"},
    {"pipe.md", 404, "File not found"},
    {std::string("README.md\0/../../x.md", 21), 403, "Access denied"},
    {std::string("README.md\0.md", 13), 404, "File not found"},
};

// Reading adds the extension refusals after the shared ones; a file that exists and is contained
// but is not valid UTF-8 is a 500.
TEST_F(FileTest, ReadRefusals) {
  std::vector<ErrorCase> cases(std::begin(kContainment), std::end(kContainment));
  cases.push_back({"docs/guide.MD", 400, "Only .md files are allowed"});
  cases.push_back({"notes.txt", 400, "Only .md files are allowed"});
  for (const auto& c : cases) {
    const auto got = read_markdown_file(tree.root(), c.rel);
    ASSERT_FALSE(got.has_value()) << testing::PrintToString(c.rel);
    EXPECT_EQ(got.error(), (ApiError{std::string(c.message), c.status}))
        << testing::PrintToString(c.rel);
  }
  const auto bad = read_markdown_file(tree.root(), "docs/bad.md");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().status, 500);
}

// The path is echoed exactly as sent, the name is the last component of the request (a link keeps
// its own name), and size and content come from the file read.
TEST_F(FileTest, ReadAnswersThePathAsRequested) {
  set_mtime(tree / "README.md", 1714555800, 999000000);
  struct Case {
    std::string rel, name, content;
  } cases[] = {
      {"README.md", "README.md", "# Readme\n"},
      {"./README.md", "README.md", "# Readme\n"},
      {"docs//./guide.md", "guide.md", "guide"},
      {"in.md", "in.md", "guide"},  // a link that stays inside is read
      {"in_rel.md", "in_rel.md", "guide"},
  };
  for (const auto& c : cases) {
    const auto got = read_markdown_file(tree.root(), c.rel);
    ASSERT_TRUE(got.has_value()) << c.rel << ": " << got.error().error;
    EXPECT_EQ(got->path, c.rel);
    EXPECT_EQ(got->name, c.name);
    EXPECT_EQ(got->content, c.content);
    EXPECT_EQ(got->size, c.content.size());
  }
  EXPECT_EQ(to_json(*read_markdown_file(tree.root(), "./README.md")).dump(),
            R"({"path":"./README.md","name":"README.md","content":"# Readme\n","size":9,)"
            R"("lastModified":"2024-05-01T09:30:00.999Z"})");
}

TEST_F(FileTest, ProjectFolderReachedThroughALink) {
  // The registry may name the folder by a link; links inside still work and
  // links out are still refused relative to the real folder.
  const auto via = outside.link("project", tree.root());
  EXPECT_EQ(read_markdown_file(via, "in_rel.md")->content, "guide");
  EXPECT_EQ(read_markdown_file(via, "out.md").error(), ApiError::forbidden("Access denied"));
  const nlohmann::json text = "through the folder link";
  ASSERT_TRUE(save_markdown_file(via, "in.md", &text).has_value());
  EXPECT_EQ(tree.read("docs/guide.md"), "through the folder link");
  // The scan finds README.md, docs/guide.md and docs/bad.md: links are never listed, and guide.MD,
  // notes.txt and the folder and FIFO named like documents are not documents.
  EXPECT_EQ(scan_markdown_files(via, false, {}).size(), 3u);  // README, guide, bad
}

// Saving shares the refusals and adds two: an uppercase extension, and a missing document, which
// without `create` is not made. Any content that is not a JSON string is refused, the null pointer
// included, and nothing in either tree changes.
TEST_F(FileTest, SaveRefusalsLeaveEverythingAsItWas) {
  const nlohmann::json text = "new";
  std::vector<ErrorCase> cases(std::begin(kContainment), std::end(kContainment));
  cases.push_back({"docs/guide.MD", 400, "Only .md files are allowed"});
  cases.push_back({"docs/new.md", 404, "File not found"});
  for (const auto& c : cases) {
    const auto got = save_markdown_file(tree.root(), c.rel, &text);
    ASSERT_FALSE(got.has_value()) << testing::PrintToString(c.rel);
    EXPECT_EQ(got.error(), (ApiError{std::string(c.message), c.status}))
        << testing::PrintToString(c.rel);
  }
  const nlohmann::json number = 7, null = nullptr, object = {{"content", "x"}};
  for (const nlohmann::json* content : {&number, &null, &object, (const nlohmann::json*)nullptr}) {
    const auto got = save_markdown_file(tree.root(), "README.md", content);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), ApiError::bad_request("Request body must include string content"));
  }
  EXPECT_FALSE(std::filesystem::exists(tree / "docs/new.md"));
  EXPECT_EQ(tree.read("README.md"), "# Readme\n");
  EXPECT_EQ(tree.read("docs/guide.MD"), "upper");
  EXPECT_EQ(outside.read("secret.md"), "SECRET");
  EXPECT_EQ(outside.read("dir/secret.md"), "SECRET");
}

// A save through "./README.md" keeps the 0600 mode and the path as sent; text with CRLF and no
// final newline is stored byte for byte.
TEST_F(FileTest, SaveReplacesTheFileKeepingModeAndLinks) {
  ASSERT_EQ(::chmod((tree / "README.md").c_str(), 0600), 0);
  const nlohmann::json text = "line\r\nno final newline";
  const auto saved = save_markdown_file(tree.root(), "./README.md", &text);
  ASSERT_TRUE(saved.has_value()) << saved.error().error;
  EXPECT_EQ(saved->path, "./README.md");
  EXPECT_EQ(saved->content, text.get<std::string>());
  EXPECT_EQ(saved->size, text.get<std::string>().size());
  EXPECT_EQ(tree.read("README.md"), text.get<std::string>());
  EXPECT_EQ(std::filesystem::status(tree / "README.md").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Through a link inside the project: the linked file changes, the link stays.
  const nlohmann::json via_link = "via link";
  ASSERT_TRUE(save_markdown_file(tree.root(), "in.md", &via_link).has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(tree / "in.md"));
  EXPECT_EQ(tree.read("docs/guide.md"), "via link");

  const nlohmann::json empty = "";
  ASSERT_TRUE(save_markdown_file(tree.root(), "docs/guide.md", &empty).has_value());
  EXPECT_EQ(tree.read("docs/guide.md"), "");

  // No temporary file is left anywhere in the project after the saves.
  for (const auto& e : std::filesystem::recursive_directory_iterator(tree.root()))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
}

// Each path is first saved without `create` and must stay absent; then with it the document and
// any missing folders are made. The expected mode is 0666 without the umask bits, so 0644 under a
// 022 umask.
TEST_F(FileTest, SaveWithCreateMakesTheMissingDocumentAndFolders) {
  tree.link("in_dir", tree / "docs");
  const nlohmann::json text = "re-created \xE2\x9C\x93\r\nno final newline";
  struct Case {
    std::string rel;
    std::string lands_at;
  } cases[] = {
      {"new.md", "new.md"},
      {"docs/new.md", "docs/new.md"},
      {"a/b/c/new.md", "a/b/c/new.md"},
      {"./x//./y/new.md", "x/y/new.md"},
      {"in_dir/z/new.md", "docs/z/new.md"},  // a link that stays inside is followed
  };
  for (const auto& c : cases) {
    // Without asking for it, a missing document is still not created.
    EXPECT_EQ(save_markdown_file(tree.root(), c.rel, &text).error(),
              ApiError::not_found("File not found"));
    EXPECT_FALSE(std::filesystem::exists(tree / c.lands_at)) << c.rel;

    const auto saved = save_markdown_file(tree.root(), c.rel, &text, /*create=*/true);
    ASSERT_TRUE(saved.has_value()) << c.rel << ": " << saved.error().error;
    EXPECT_EQ(saved->path, c.rel);
    EXPECT_EQ(saved->name, "new.md");
    EXPECT_EQ(saved->content, text.get<std::string>());
    EXPECT_EQ(saved->size, text.get<std::string>().size());
    EXPECT_EQ(tree.read(c.lands_at), text.get<std::string>()) << c.rel;
    EXPECT_EQ(std::filesystem::status(tree / c.lands_at).permissions(),
              std::filesystem::perms(0666 & ~kUmask))
        << c.rel;
  }
  // An existing document is saved as ever, keeping its mode.
  ASSERT_EQ(::chmod((tree / "README.md").c_str(), 0600), 0);
  ASSERT_TRUE(save_markdown_file(tree.root(), "README.md", &text, true).has_value());
  EXPECT_EQ(tree.read("README.md"), text.get<std::string>());
  EXPECT_EQ(std::filesystem::status(tree / "README.md").permissions(),
            std::filesystem::perms(0600));
  for (const auto& e : std::filesystem::recursive_directory_iterator(tree.root()))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
}

// The shared refusals with `create` set, plus new paths below a folder that leads out, a dangling
// link whose target must not appear, and a path through a regular file, which fails with ENOTDIR
// as a 500 carrying the system's message.
TEST_F(FileTest, SaveWithCreateStillRefusesPathsThatLeave) {
  tree.link("dangling.md", "docs/gone.md");
  const nlohmann::json text = "new";
  std::vector<ErrorCase> cases(std::begin(kContainment), std::end(kContainment));
  cases.push_back({"docs/guide.MD", 400, "Only .md files are allowed"});
  cases.push_back({"out_dir/new.md", 403, "Access denied"});
  cases.push_back({"out_dir/sub/new.md", 403, "Access denied"});
  cases.push_back({"dangling.md", 404, "File not found"});  // never written through
  cases.push_back({"notes.txt/new.md", 500, "Not a directory (os error 20)"});
  // Missing documents are the point here.
  std::erase_if(cases, [](const ErrorCase& c) { return c.rel == "docs/none.md"; });
  for (const auto& c : cases) {
    const auto got = save_markdown_file(tree.root(), c.rel, &text, /*create=*/true);
    ASSERT_FALSE(got.has_value()) << testing::PrintToString(c.rel);
    EXPECT_EQ(got.error(), (ApiError{std::string(c.message), c.status}))
        << testing::PrintToString(c.rel);
  }
  EXPECT_EQ(outside.read("secret.md"), "SECRET");
  EXPECT_EQ(outside.read("dir/secret.md"), "SECRET");
  // secret.md, dir and dir/secret.md make three entries, so nothing was created outside.
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(outside.root()), {}), 3);
  EXPECT_FALSE(std::filesystem::exists(tree / "docs/gone.md"));
  EXPECT_TRUE(std::filesystem::is_directory(tree / "folder.md"));
}

// Files that are not regular files but carry a document's name: each
// reader answers as for any other non-file, and none of them is opened.
TEST(SpecialFiles, ReadersTellTheyAreNotFilesWithoutOpeningThem) {
  TempTree tree;
  std::vector<std::string> names = {"fifo.md"};
  ASSERT_EQ(::mkfifo((tree / "fifo.md").c_str(), 0666), 0);
  {
    // Binding creates the socket file; closing the socket leaves that file in place, which is all
    // the test needs.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (tree / "socket.md").string();
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    const int bound = ::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::close(sock);
    ASSERT_EQ(bound, 0) << std::strerror(errno);
    names.push_back("socket.md");
  }
  // The terminal device: opening it without a controlling terminal fails,
  // with one it may become that process's terminal.
  if (::mknod((tree / "tty.md").c_str(), S_IFCHR | 0666, makedev(5, 0)) == 0) {
    names.push_back("tty.md");
  } else {
    std::cout << "no device node (" << std::strerror(errno) << "): the terminal is not tried\n";
  }
  const nlohmann::json text = "x";
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // The document readers answer 404 as for a missing file, while the code and asset readers
    // answer 400.
    EXPECT_EQ(read_markdown_file(tree.root(), name).error(), ApiError::not_found("File not found"));
    EXPECT_EQ(save_markdown_file(tree.root(), name, &text).error(),
              ApiError::not_found("File not found"));
    EXPECT_EQ(code_files::read_code_file(tree.root(), name).error(),
              ApiError::bad_request("Requested path is not a file"));
    EXPECT_EQ(assets::read_asset(tree.root(), name).error(),
              ApiError::bad_request("Requested path is not a file"));
  }
}

// A shared folder: anyone may create and rename files in it, so only the
// file's own permissions can stop a save.
TEST(SavePermissions, RefusesWhatTheUserMayNotWriteAndLeavesItAsItWas) {
  // Changing owners and acting as nobody both need root, so the test is skipped otherwise.
  if (::geteuid() != 0)
    GTEST_SKIP() << "acting as another user needs root; running as uid " << ::geteuid();
  TempTree tree;
  ASSERT_EQ(::chmod(tree.root().c_str(), 0777), 0);
  const auto [nobody_uid, nobody_gid] = test_support::nobody();
  const struct {
    const char* name;
    uid_t owner;
    mode_t mode;
    std::string want;  // the reply as nobody: "saved" or the error's text
  } cases[] = {
      {"others-read-only.md", 0, 0644, "500 Permission denied (os error 13)"},
      {"others-private.md", 0, 0600, "500 Permission denied (os error 13)"},
      {"own-read-only.md", nobody_uid, 0444, "500 Permission denied (os error 13)"},
      {"own.md", nobody_uid, 0644, "saved"},
      {"others-writable.md", 0, 0666, "saved"},
  };
  // Root's files get group 0 and nobody's files nobody's group; the modes make exactly own.md and
  // others-writable.md writable for nobody.
  for (const auto& c : cases) {
    const auto path = tree.file(c.name, "before");
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner == 0 ? 0 : nobody_gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The save runs as nobody; its result comes back as text so it can be compared once the
    // identity is restored.
    const std::string got = test_support::as_nobody([&] {
      const nlohmann::json text = "after";
      const auto saved = save_markdown_file(tree.root(), c.name, &text);
      return saved ? std::string("saved")
                   : std::to_string(saved.error().status) + " " + saved.error().error;
    });
    EXPECT_EQ(got, c.want);
    struct stat st {};
    ASSERT_EQ(::stat((tree / c.name).c_str(), &st), 0);
    // The mode is kept whether the save worked or not; a refused file also keeps its owner and its
    // old text.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.want == "saved") {
      EXPECT_EQ(tree.read(c.name), "after");
    } else {
      EXPECT_EQ(tree.read(c.name), "before");
      EXPECT_EQ(st.st_uid, c.owner);
    }
  }
  for (const auto& e : std::filesystem::directory_iterator(tree.root()))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
}

// User extended attributes need file system support; without it the test is skipped.
TEST(SavePermissions, KeepsOwnerGroupAndExtendedAttributes) {
  TempTree tree;
  const auto path = tree.file("doc.md", "before");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  if (::setxattr(path.c_str(), "user.origin", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no user attributes on " << tree.root() << ": " << std::strerror(errno);
  // As root the file is first given to nobody, so the save must not make it root's.
  const bool root = ::geteuid() == 0;
  const auto [nobody_uid, nobody_gid] = test_support::nobody();
  // Saved by root, a file of another user stays that user's.
  if (root) ASSERT_EQ(::chown(path.c_str(), nobody_uid, nobody_gid), 0);

  const nlohmann::json text = "after";
  const auto saved = save_markdown_file(tree.root(), "doc.md", &text);
  ASSERT_TRUE(saved.has_value()) << saved.error().error;
  EXPECT_EQ(tree.read("doc.md"), "after");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, root ? nobody_uid : ::geteuid());
  EXPECT_EQ(st.st_gid, root ? nobody_gid : ::getegid());
  char value[16] = {};
  // getxattr answers the value's length, 4 bytes.
  EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
}

// Leftovers named for a process that has ended: the one for guide.md is removed by that document's
// save, the one for bad.md is not touched.
TEST_F(FileTest, SaveRemovesWhatKilledSavesOfTheDocumentLeft) {
  const pid_t ended = test_support::ended_process();
  const auto stale = tree.file("docs/" + test_support::temp_name_of("guide.md", ended), "half");
  const auto other = tree.file("docs/" + test_support::temp_name_of("bad.md", ended), "half");
  const nlohmann::json text = "saved";
  ASSERT_TRUE(save_markdown_file(tree.root(), "docs/guide.md", &text).has_value());
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(other));  // goes when its own document is saved
}

// The Project overloads: listing honours the exclusion of docs, reading does not, and a null
// content is a 400.
TEST_F(FileTest, CommandOperationsOnAProject) {
  Project p;
  p.id = "p1";
  p.folder_path = tree.root().string();
  p.excluded_markdown_folders = {"docs"};
  const auto listed = list_markdown_files(p, false);
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> paths;
  for (const auto& e : *listed) {
    EXPECT_FALSE(e.contains("content"));
    paths.push_back(e["path"]);
  }
  std::ranges::sort(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"README.md"}));
  EXPECT_EQ((*list_markdown_files(p, true))[0]["content"], "# Readme\n");

  EXPECT_EQ((*read_markdown_file(p, "docs/guide.md"))["content"], "guide");
  EXPECT_EQ(save_markdown_file(p, "docs/guide.md", nullptr).error().status, 400);
  const auto saved = save_markdown_file(p, "docs/guide.md", nlohmann::json("x"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ((*saved)["content"], "x");
}

// A registry with a single project p1; every containment refusal must come back through it
// unchanged.
TEST_F(FileTest, ResolveMarkdownTargetThroughTheRegistry) {
  const auto registry = outside.file(
      "projects.json",
      nlohmann::json{
          {"projects", {{{"id", "p1"}, {"name", "P"}, {"folderPath", tree.root().string()}}}}}
          .dump());
  std::vector<ErrorCase> cases(std::begin(kContainment), std::end(kContainment));
  for (const auto& c : cases) {
    const auto got = resolve_markdown_target(registry, "p1", c.rel);
    ASSERT_FALSE(got.has_value()) << testing::PrintToString(c.rel);
    EXPECT_EQ(got.error(), (ApiError{std::string(c.message), c.status}));
  }
  // Any type of file will do.
  EXPECT_EQ(resolve_markdown_target(registry, std::nullopt, "notes.txt"), tree / "notes.txt");
  // The answer keeps the request's "./" and the link's own name; nothing is resolved.
  EXPECT_EQ(resolve_markdown_target(registry, "p1", "./in.md"), tree.root() / "./in.md");
  // An unknown id is a 404 with the id in the message.
  EXPECT_EQ(resolve_markdown_target(registry, "nope", "README.md").error(),
            ApiError::not_found("Project not found: nope"));
}

// One thread keeps exchanging a folder of the project with a link to a
// folder outside it while another reads, serves and saves through that folder. A
// check followed by an open by path would now and then reach the outside.
TEST(MarkdownRace, SwappingAFolderForALinkNeverReachesOutside) {
  // sub/a.md is inside, and swap is a link to a tree whose a.md holds SECRET; exchanging sub and
  // swap makes "sub/a.md" lead outside at times.
  TempTree tree, outside;
  tree.file("sub/a.md", "inside");
  outside.file("a.md", "SECRET");
  tree.link("swap", outside.root());

  std::atomic<bool> stop = false;
  // RENAME_EXCHANGE swaps the two names in one step, so at every moment one of them is the real
  // folder and the other the link.
  std::thread swapper([&] {
    while (!stop)
      ::renameat2(AT_FDCWD, (tree / "sub").c_str(), AT_FDCWD, (tree / "swap").c_str(),
                  RENAME_EXCHANGE);
  });
  int reads = 0, saves = 0;
  std::map<std::uint16_t, int> refusals;
  // Each round tries a read, an asset read and a save; any success must carry the inside text, and
  // any refusal may only be 403 or 404.
  for (int i = 0; i < 3000; ++i) {
    const auto read = read_markdown_file(tree.root(), "sub/a.md");
    if (read) {
      ++reads;
      ASSERT_NE(read->content, "SECRET") << "read the outside file at " << i;
    } else {
      ++refusals[read.error().status];
    }
    const auto asset = assets::read_asset(tree.root(), "sub/a.md");
    if (asset) {
      ASSERT_NE(asset->bytes, "SECRET") << "served the outside file at " << i;
    } else {
      ++refusals[asset.error().status];
    }
    const nlohmann::json text = "inside " + std::to_string(i);
    const auto saved = save_markdown_file(tree.root(), "sub/a.md", &text);
    saved ? ++saves : ++refusals[saved.error().status];
  }
  stop = true;
  swapper.join();

  // The outside file keeps its text and stays the only entry, so no save landed there and no
  // temporary file was left.
  EXPECT_EQ(outside.read("a.md"), "SECRET");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.root()), {}), 1);
  for (const auto& [status, count] : refusals)
    EXPECT_TRUE(status == 403 || status == 404) << status;
  // Both paths through the race were taken.
  EXPECT_GT(reads, 0);
  EXPECT_GT(saves, 0);
  EXPECT_GT(refusals[403], 0);
}

// The same exchange while documents and their folders are created through
// the swapped folder: nothing is ever created outside.
TEST(MarkdownRace, CreatingThroughASwappedFolderNeverReachesOutside) {
  // Only a folder inside this time; every save asks for a new folder d<i> below sub, so each one
  // must create.
  TempTree tree, outside;
  tree.dir("sub");
  tree.link("swap", outside.root());

  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    while (!stop)
      ::renameat2(AT_FDCWD, (tree / "sub").c_str(), AT_FDCWD, (tree / "swap").c_str(),
                  RENAME_EXCHANGE);
  });
  int created = 0;
  std::map<std::uint16_t, int> refusals;
  // Until both ways through the race were taken (each is taken within a few
  // tries), with a bound that only a broken exchange could reach.
  for (int i = 0; i < 20000 && (created < 5 || refusals[403] < 5); ++i) {
    const nlohmann::json text = "inside " + std::to_string(i);
    const auto saved = save_markdown_file(tree.root(), "sub/d" + std::to_string(i) + "/new.md",
                                          &text, /*create=*/true);
    saved ? ++created : ++refusals[saved.error().status];
  }
  stop = true;
  swapper.join();

  // Nothing may appear outside, not even a folder, and every refusal must be 403.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.root()), {}), 0);
  for (const auto& [status, count] : refusals) EXPECT_EQ(status, 403) << count;
  EXPECT_GE(created, 5);
  EXPECT_GE(refusals[403], 5);
}

}  // namespace
}  // namespace scrivlet::markdown
