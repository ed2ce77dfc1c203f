/*
 * Tests for the code-file module, each checking a public function against a table of cases on
 * temporary trees. They cover path joining, resolving references from a document through nearby
 * folders and then the file index, the reply's order and cap, the containment check, the index's
 * skipped folders and stopping rule, and reading files for the viewer. The index tests compare
 * build_file_index with reference_walk, a single-threaded walk written with std::filesystem, over
 * several limits and thread counts. The command-level operations are checked last, through a
 * Project whose folder_path points at the tree.
 */
#include "code_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>

#include "projects.h"
#include "test_tree.h"

namespace scrivlet::code_files {
namespace {

namespace fs = std::filesystem;
using test_support::TempTree;

// Each case pairs a base folder split into segments with a relative text and the joined path
// expected. For example, base {"docs","guide"} with "../lib.rs" pops "guide" and gives
// "docs/lib.rs". A third ".." from the same base has nothing left to pop, so the result is
// nothing.
TEST(CodeFiles, JoinRelative) {
  struct Case {
    std::vector<std::string> base;
    std::string_view rel;
    std::optional<std::string> want;
  } cases[] = {
      {{}, "src/lib.rs", "src/lib.rs"},
      {{"docs", "guide"}, "src/lib.rs", "docs/guide/src/lib.rs"},
      {{"docs", "guide"}, "./src//lib.rs", "docs/guide/src/lib.rs"},
      {{"docs", "guide"}, "../lib.rs", "docs/lib.rs"},
      {{"docs", "guide"}, "../../lib.rs", "lib.rs"},
      {{"docs", "guide"}, "../../../lib.rs", std::nullopt},  // above the base's start
      {{"docs"}, "a/../../b", "b"},
      {{"docs"}, "..", std::nullopt},  // nothing left
      {{}, "", std::nullopt},
      {{}, "./.", std::nullopt},
      {{}, "/abs/x.rs", "abs/x.rs"},  // empty segments are skipped
      {{"", "x"}, "y", "/x/y"},       // base segments are taken as they are
      {{"a"}, "src/", "a/src"},
  };
  // The streamed text names the base and relative text of a failing case, since a table failure
  // otherwise shows only the two optionals.
  for (const auto& c : cases)
    EXPECT_EQ(join_relative(c.base, c.rel), c.want)
        << testing::PrintToString(c.base) << " + " << c.rel;
}

/// A project whose files make every rule of the resolution visible.
class ResolveTest : public ::testing::Test {
 protected:
  // The files are chosen so each lookup step and tie-break has a case: lib.rs at three depths,
  // util.rs in two folders, same.rs under "a" and "B", files inside skipped folders, and a name
  // that contains a backslash.
  void SetUp() override {
    for (const auto* rel :
         {"README.md", "src/main.rs", "src/lib.rs", "docs/guide/intro.md", "docs/guide/src/lib.rs",
          "docs/src/lib.rs", "docs/src/only_docs.rs", "packages/core/README.md",
          "packages/core/src/util.rs", "tools/util.rs", "a/x/same.rs", "B/x/same.rs",
          "node_modules/pkg/index.js", "deep/target/debug/build.rs", "vendor/lib/dep.c",
          "other/secret.txt", "odd\\name.rs"})
      tree.file(rel, "x");
    // escape.rs points into a second temporary tree, so following it leaves the project. alias.rs
    // and tools/linked_only.rs point back inside; the second uses a relative target.
    outside.file("outside.rs", "x");
    tree.link("escape.rs", outside / "outside.rs");
    tree.link("alias.rs", "src/main.rs");
    tree.link("tools/linked_only.rs", "../src/main.rs");
  }
  // The root's absolute text, used to build references anchored at the project's own path.
  std::string root_text() const { return tree.root().string(); }

  // outside is a separate tree, so the target of escape.rs never lies under root.
  TempTree tree, outside;
};

TEST_F(ResolveTest, ReferencesResolveByTheRules) {
  const std::string root = root_text();
  struct Case {
    std::string_view from;
    std::string ref;
    std::optional<std::string> want;
  } cases[] = {
      // Next to the document first, then each folder above it.
      {"docs/guide/intro.md", "src/lib.rs", "docs/guide/src/lib.rs"},
      {"docs/guide/intro.md", "src/only_docs.rs", "docs/src/only_docs.rs"},
      {"docs/guide/intro.md", "src/main.rs", "src/main.rs"},
      {"docs/guide/intro.md", "../src/lib.rs", "docs/src/lib.rs"},
      {"docs\\guide\\intro.md", "src/lib.rs", "docs/guide/src/lib.rs"},
      {"", "src/lib.rs", "src/lib.rs"},
      // The index, with its three tie-breaks.
      {"packages/core/README.md", "util.rs", "packages/core/src/util.rs"},  // longer common folder
      {"README.md", "util.rs", "tools/util.rs"},                            // fewer segments
      {"README.md", "same.rs", "B/x/same.rs"},                              // byte order: "B" < "a"
      {"docs/guide/intro.md", "x/same.rs", "B/x/same.rs"},
      {"a/notes.md", "same.rs", "a/x/same.rs"},  // the common folder outweighs byte order
      {"README.md", "core/src/util.rs", "packages/core/src/util.rs"},
      {"README.md", "ore/src/util.rs", std::nullopt},  // matches end at a "/"
      {"README.md", "secret.txt", "other/secret.txt"},
      // Build-output and dependency folders: only by direct path.
      {"README.md", "index.js", std::nullopt},
      {"README.md", "node_modules/pkg/index.js", "node_modules/pkg/index.js"},
      {"README.md", "build.rs", std::nullopt},
      {"README.md", "deep/target/debug/build.rs", "deep/target/debug/build.rs"},
      {"README.md", "dep.c", std::nullopt},
      {"README.md", "vendor/lib/dep.c", "vendor/lib/dep.c"},
      // ".." never reaches the index, nor leaves the project.
      {"README.md", "../secret.txt", std::nullopt},
      {"docs/guide/intro.md", "../../../src/main.rs", std::nullopt},
      // Cleaning and refusals.
      {"README.md", "  src/main.rs\n", "src/main.rs"},
      {"README.md", "\xC2\xA0src/main.rs\xE3\x80\x80", "src/main.rs"},
      {"README.md", "src\\main.rs", "src/main.rs"},
      {"README.md", "././src/main.rs", "src/main.rs"},
      {"README.md", "./", std::nullopt},
      {"README.md", "", std::nullopt},
      {"README.md", " \t", std::nullopt},
      {"README.md", ".", std::nullopt},
      {"README.md", "src", std::nullopt},  // a folder is not a file
      {"README.md", "~/x.rs", std::nullopt},
      {"README.md", "a b.rs", std::nullopt},
      {"README.md", "src/\xE2\x80\x83main.rs", std::nullopt},  // em space inside
      {"README.md", "src/*.rs", std::nullopt},
      {"README.md", "src/main.rs?", std::nullopt},
      {"README.md", "'src/main.rs'", std::nullopt},
      {"README.md", "\"src/main.rs\"", std::nullopt},
      {"README.md", "<src/main.rs>", std::nullopt},
      {"README.md", "src/main.rs|x", std::nullopt},
      {"README.md", "odd\\name.rs", std::nullopt},  // "\" is a separator, always
      // Anchored at the project's own absolute path: by that path only.
      {"docs/guide/intro.md", root + "/src/main.rs", "src/main.rs"},
      {"README.md", root + "//src/main.rs", "src/main.rs"},
      {"README.md", root + "/main.rs", std::nullopt},  // no index for anchored references
      {"README.md", root + "/", std::nullopt},
      {"README.md", root + "x/src/main.rs", std::nullopt},
      {"README.md", "/etc/hostname", std::nullopt},
      {"README.md", root, std::nullopt},
      // Links count when they stay inside; the index never lists them.
      {"README.md", "alias.rs", "alias.rs"},
      {"README.md", "escape.rs", std::nullopt},
      {"README.md", "linked_only.rs", std::nullopt},
  };
  // Each reference is resolved on its own, so a failure reports its own document and text. The
  // reply must hold exactly one key, spelled as given, even when the text was trimmed or cleaned
  // before lookup.
  for (const auto& c : cases) {
    const std::vector<std::string> refs = {c.ref};
    const auto got = resolve_code_refs(tree.root(), c.from, refs);
    ASSERT_EQ(got.resolved.size(), 1u);
    ASSERT_TRUE(got.resolved.contains(c.ref));
    EXPECT_EQ(got.resolved.at(c.ref), c.want)
        << "from " << c.from << ": " << testing::PrintToString(c.ref);
  }
}

// Eight references give seven keys, because "src/main.rs" appears twice. Refused texts such as "a
// b" and "~x" still appear, mapped to null. The std::map orders keys by byte, so "B" (0x42) comes
// before "a b" and "b".
TEST_F(ResolveTest, ReplyHoldsEveryExaminedReferenceOnceInByteOrder) {
  const std::vector<std::string> refs = {"src/main.rs", "b",           "B",   "\xC3\xA9.rs",
                                         "~x",          "src/main.rs", "a b", "tools/util.rs"};
  const auto got = to_json(resolve_code_refs(tree.root(), "README.md", refs));
  // "\xC3\xA9" (e acute) sorts after "~" by its bytes.
  EXPECT_EQ(got.dump(),
            "{\"resolved\":{\"B\":null,\"a b\":null,\"b\":null,"
            "\"src/main.rs\":\"src/main.rs\",\"tools/util.rs\":\"tools/util.rs\","
            "\"~x\":null,\"\xC3\xA9.rs\":null}}");
}

// Six hundred distinct names, none of which exist. Only the first kMaxRefs (f0 to f499) are
// examined, so f499 is a key and f500 is not.
TEST_F(ResolveTest, AtMostFiveHundredReferencesDuplicatesIncluded) {
  std::vector<std::string> distinct;
  for (int i = 0; i < 600; ++i) distinct.push_back("f" + std::to_string(i) + ".rs");
  const auto got = resolve_code_refs(tree.root(), "README.md", distinct);
  EXPECT_EQ(got.resolved.size(), 500u);
  EXPECT_TRUE(got.resolved.contains("f499.rs"));
  EXPECT_FALSE(got.resolved.contains("f500.rs"));

  // A repeated reference uses up its places in the 500.
  std::vector<std::string> repeated(kMaxRefs, "src/main.rs");
  // This 501st entry falls past the cap, because the 500 copies of one reference already used
  // every place; the reply keeps a single key.
  repeated.push_back("tools/util.rs");
  const auto capped = resolve_code_refs(tree.root(), "README.md", repeated);
  EXPECT_EQ(capped.resolved.size(), 1u);
  EXPECT_FALSE(capped.resolved.contains("tools/util.rs"));
}

// A root that does not exist still yields one key per reference, each mapped to nothing, rather
// than a failure.
TEST_F(ResolveTest, MissingProjectFolderResolvesNothing) {
  const std::vector<std::string> refs = {"src/main.rs", "util.rs"};
  const auto got = resolve_code_refs(tree / "missing", "README.md", refs);
  EXPECT_EQ(got.resolved.size(), 2u);
  for (const auto& [ref, path] : got.resolved) EXPECT_EQ(path, std::nullopt) << ref;
}

// The containment check runs here alone, without the nearby-folder search or the index.
// "./src//main.rs" passes once "." and empty segments are dropped, while any ".." fails.
TEST_F(ResolveTest, IsRegularFileInRoot) {
  std::pair<std::string_view, bool> cases[] = {
      {"src/main.rs", true},
      {"./src//main.rs", true},
      {"src", false},
      {"missing.rs", false},
      {"alias.rs", true},
      {"escape.rs", false},
      {"src/../README.md", false},  // ".." is refused even when it stays inside
      {"/etc/hostname", false},
      {"", false},
      {" ", false},
  };
  for (const auto& [rel, want] : cases)
    EXPECT_EQ(is_regular_file_in_root(tree.root(), rel), want) << rel;
}

// The folder names the index skips, matched as whole names. Because std::set compares exactly,
// "Build" and "Target" are kept, as the next test expects.
const std::set<std::string> kSkippedNames = {
    ".git",    ".tmp",    "Pods",   "dist",        "build",  ".idea", "node_modules",
    ".gradle", ".vscode", ".cache", "__pycache__", "vendor", "target"};

/// The index as its rule reads, walked with the standard library: the order
/// of a listing is the same whoever reads it.
void reference_walk(const fs::path& dir, const std::string& rel, std::size_t limit,
                    std::vector<std::string>& out) {
  // Entries come in directory_iterator order. symlink_status reports a link as neither a folder
  // nor a regular file, so links are skipped.
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const auto st = entry.symlink_status();
    if (fs::is_directory(st)) {
      // The test `out.size() > limit - 1` is true once the list holds limit paths; from then on no
      // further folder is entered at any level.
      if (kSkippedNames.contains(name) || out.size() > limit - 1) continue;
      reference_walk(entry.path(), rel + name + "/", limit, out);
    } else if (fs::is_regular_file(st)) {
      out.push_back(rel + name);
      // Returning right after the push ends this folder. The caller's loop then goes on and may
      // push one file of its own before it returns too, so each open folder can add one path past
      // the limit.
      if (out.size() >= limit) return;
    }
  }
}

// Every skipped name appears at the top level and deeper, beside links and a FIFO. The result is
// sorted before comparing, because this test is about which paths are listed, not their order.
TEST(FileIndex, ListsRegularFilesOutsideSkippedFolders) {
  TempTree tree;
  for (const auto* rel : {"a.txt",
                          "src/lib.rs",
                          "src/deep/er/x.c",
                          ".github/ci.yml",
                          "Build/keep.o",
                          "Target/k",
                          "pkg/node_modules/m.js",
                          "x/target/t",
                          "x/vendor/v",
                          "y/.git/HEAD",
                          "Pods/p",
                          "dist/d",
                          "build/b",
                          ".idea/i",
                          ".gradle/g",
                          ".vscode/v",
                          ".cache/c",
                          "__pycache__/p.pyc",
                          ".tmp/t",
                          "z/dist/deeper/d"})
    tree.file(rel, "x");
  // A link to a folder and a link to a file are both left out, because the index never follows
  // links.
  tree.link("link_to_src", tree / "src");
  tree.link("link.rs", tree / "a.txt");
  // A named pipe is neither a regular file nor a folder, so it must not be listed.
  ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0644), 0);
  auto index = build_file_index(tree.root());
  std::ranges::sort(index);
  EXPECT_EQ(index, (std::vector<std::string>{".github/ci.yml", "Build/keep.o", "Target/k", "a.txt",
                                             "src/deep/er/x.c", "src/lib.rs"}));
  // A missing root gives an empty list rather than a failure.
  EXPECT_TRUE(build_file_index(tree / "missing").empty());
}

TEST(FileIndex, StopsAtTheLimitByTheStoppingRule) {
  // Folders three deep with files at every level, so the limit is met in
  // the middle of folders at every depth.
  TempTree tree;
  // The tree has 48 files: each of the three top-level groups holds f<a> plus three e-folders of
  // four files and three h files, 1 + 3 × (4 + 1) = 16.
  std::size_t total = 0;
  for (int a = 0; a < 3; ++a) {
    tree.file("f" + std::to_string(a), "x"), ++total;
    for (int b = 0; b < 3; ++b) {
      const std::string ab = "d" + std::to_string(a) + "/e" + std::to_string(b);
      for (int c = 0; c < 4; ++c) tree.file(ab + "/g" + std::to_string(c), "x"), ++total;
      tree.file("d" + std::to_string(a) + "/h" + std::to_string(b), "x"), ++total;
    }
  }
  // The limits 47, 48 and 49 straddle the 48 files. 1000 is above the total, so nothing stops.
  for (const std::size_t limit : {1u, 2u, 3u, 4u, 5u, 7u, 16u, 17u, 30u, 47u, 48u, 49u, 1000u}) {
    std::vector<std::string> want;
    reference_walk(tree.root(), "", limit, want);
    // Every thread count must give exactly the reference list, in the same order.
    for (const unsigned threads : {1U, 2U, 4U}) {
      const auto got = build_file_index(tree.root(), limit, threads);
      EXPECT_EQ(got, want) << "limit " << limit << ", threads " << threads;
    }
    // At most one path past the limit for each folder still open above the
    // one that reached it.
    EXPECT_GE(want.size(), std::min(limit, total)) << "limit " << limit;
    EXPECT_LE(want.size(), limit + 2) << "limit " << limit;
  }
}

// A random tree makes listing order across threads matter: a thread that runs ahead may see files
// that a single walk never reaches before the limit, and the result must still equal the single
// walk.
TEST(FileIndex, SameListAndStopWhateverTheThreads) {
  // Folders hung off random earlier ones, files before, between and after
  // them: threads that list ahead of the others find more than the limit in
  // folders a single walk never reaches, and miss some that it does.
  TempTree tree;
  // A fixed seed makes the tree, and so any failure, the same on every run.
  std::minstd_rand rng(11);
  std::vector<std::string> folders = {""};
  for (int i = 1; i < 300; ++i) {
    // Each parent is picked among folders already made, so it exists before tree.dir creates the
    // child. Nesting depth therefore varies at random.
    const std::string& parent = folders[rng() % folders.size()];
    folders.push_back((parent.empty() ? "" : parent + "/") + "d" + std::to_string(i));
    tree.dir(folders.back());
  }
  for (int i = 0; i < 1500; ++i) {
    const std::string& folder = folders[rng() % folders.size()];
    tree.file((folder.empty() ? "" : folder + "/") + "f" + std::to_string(i));
  }
  // 1499, 1500 and 5000 straddle the 1500 files created below.
  for (const std::size_t limit : {1u, 10u, 200u, 750u, 1200u, 1499u, 1500u, 5000u}) {
    std::vector<std::string> want;
    reference_walk(tree.root(), "", limit, want);
    for (const unsigned threads : {1U, 2U, 3U, 4U, 8U})
      EXPECT_EQ(build_file_index(tree.root(), limit, threads), want)
          << "limit " << limit << ", threads " << threads;
  }
}

// Each read test gets an empty project tree, plus a second tree that holds link targets outside
// it.
class ReadTest : public ::testing::Test {
 protected:
  TempTree tree, outside;
};

TEST_F(ReadTest, RefusalsAndLimits) {
  // exact.txt is exactly kMaxPreviewBytes long and must be read; over.txt has one byte more and
  // gets 413.
  tree.file("exact.txt", std::string(kMaxPreviewBytes, 'a'));
  tree.file("over.txt", std::string(kMaxPreviewBytes + 1, 'a'));
  tree.file("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  // late_zero.txt has its zero at offset 8000, just past the probed bytes 0 to 7999.
  // early_zero.txt has it at 7999, the last byte probed.
  tree.file("late_zero.txt", std::string(kBinaryProbeBytes, 'a') + '\0');
  tree.file("early_zero.txt", std::string(kBinaryProbeBytes - 1, 'a') + '\0');
  tree.dir("folder");
  ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0644), 0);
  outside.file("secret.rs", "secret");
  tree.link("escape.rs", outside / "secret.rs");
  // dangling.rs points at a missing path inside the tree, so it reports 404 rather than 403.
  tree.link("dangling.rs", tree / "nothing");

  struct Case {
    std::string_view rel;
    std::uint16_t status;  // 0: read
    std::string_view message;
  } cases[] = {
      {"exact.txt", 0, ""},
      {"over.txt", 413, "File is too large to preview"},
      {"logo.png", 415, "Binary files cannot be previewed"},
      {"early_zero.txt", 415, "Binary files cannot be previewed"},
      {"late_zero.txt", 0, ""},  // only the first 8,000 bytes are looked at
      {"folder", 400, "Requested path is not a file"},
      {"pipe", 400, "Requested path is not a file"},
      {"missing.rs", 404, "File not found"},
      {"dangling.rs", 404, "File not found"},
      {"", 400, "No file path provided"},
      {"../x.rs", 403, "Access denied"},
      {"/etc/hostname", 403, "Access denied"},
      {"escape.rs", 403, "Access denied"},
  };
  // A status of 0 means the read must succeed and return the bytes on disk. Any other case must
  // fail with exactly that message and status.
  for (const auto& c : cases) {
    const auto got = read_code_file(tree.root(), c.rel);
    if (c.status == 0) {
      ASSERT_TRUE(got.has_value()) << c.rel << ": " << got.error().error;
      EXPECT_EQ(got->content, tree.read(c.rel)) << c.rel;
    } else {
      ASSERT_FALSE(got.has_value()) << c.rel;
      EXPECT_EQ(got.error(), (ApiError{std::string(c.message), c.status})) << c.rel;
    }
  }
}

TEST_F(ReadTest, AnyTextFileWithInvalidBytesReplaced) {
  tree.file("src/main.rs", "fn main() {}\n");
  tree.file("data.csv", "a,b\n\xFF\xFE,\xC3\n");
  // The path field keeps the request text as given; name is its last segment.
  const auto rs = read_code_file(tree.root(), "./src//main.rs");
  ASSERT_TRUE(rs.has_value());
  EXPECT_EQ(rs->path, "./src//main.rs");  // as requested
  EXPECT_EQ(rs->name, "main.rs");
  EXPECT_EQ(rs->content, "fn main() {}\n");
  EXPECT_EQ(rs->size, 13u);
  const auto csv = read_code_file(tree.root(), "data.csv");
  ASSERT_TRUE(csv.has_value());
  // Each invalid byte becomes U+FFFD, three bytes long: 0xFF, 0xFE and the lone 0xC3 make 15 bytes
  // of content from a 9-byte file.
  EXPECT_EQ(csv->content, "a,b\n\xEF\xBF\xBD\xEF\xBF\xBD,\xEF\xBF\xBD\n");
  EXPECT_EQ(csv->size, 9u);  // of the file, not of the text
}

// The command operations need only folder_path on the Project. "main.rs" from an empty document
// path has no nearby match, so it is found through the index.
TEST_F(ReadTest, CommandOperationsOnAProject) {
  tree.file("src/main.rs", "fn main() {}\n");
  Project project;
  project.folder_path = tree.root().string();
  const auto refs = resolve_code_refs(project, "", std::vector<std::string>{"main.rs", "no.rs"});
  ASSERT_TRUE(refs.has_value());
  EXPECT_EQ(refs->dump(), R"({"resolved":{"main.rs":"src/main.rs","no.rs":null}})");

  const auto file = read_code_file(project, "src/main.rs");
  ASSERT_TRUE(file.has_value());
  std::vector<std::string> members;
  for (const auto& [key, value] : file->items()) members.push_back(key);
  // ordered_json keeps insertion order, so this pins the order in which the reply's members are
  // built.
  EXPECT_EQ(members, (std::vector<std::string>{"path", "name", "content", "size", "lastModified"}));
  EXPECT_EQ((*file)["content"], "fn main() {}\n");

  const auto missing = read_code_file(project, "none.rs");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().status, 404);
}

}  // namespace
}  // namespace scrivlet::code_files
