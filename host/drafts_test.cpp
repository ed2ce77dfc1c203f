/*
 * Tests the drafts store against a real registry and real project trees in temporary folders. Each
 * test calls the public functions, then checks both the JSON replies and the files left in the
 * store. The fixture registers two projects, and one of their ids holds a slash. It also builds
 * links in the first project, one into the project and others out of it, so the containment rule
 * meets real links. The helpers turn a failed Result into a test failure and return a sentinel, so
 * a loop of cases goes on past one bad step.
 */
#include "drafts.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <atomic>
#include <set>
#include <thread>

#include "projects.h"
#include "test_tree.h"

namespace scrivlet::drafts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using test_support::TempTree;

// Matches a whole `savedAt`: date, "T", time with exactly three fractional digits, then "Z".
const char kStamp[] = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)";

// Non-ASCII in several widths, CRLF line ends, no final newline.
const std::string kMixed =
    "Gr\xC3\xBC\xC3\x9F"
    "e, \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x8E\x89\r\nline two\r\n";

/// Every regular file below `root`, as paths relative to it.
std::set<std::string> files_below(const fs::path& root) {
  // With an error_code, a store folder that was never created gives an empty set instead of
  // throwing, so "nothing was written" can be asserted directly.
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_regular_file() || it->is_symlink())
      out.insert(it->path().lexically_relative(root).string());
  return out;
}

/// A registry in one temporary folder (the store beside it) and two
/// projects in others, with a link out of the first.
class DraftsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry = data.root() / "projects.json";
    // Both projects share name and state; only id and folder tell them apart, so any mix-up
    // between them shows in the drafts.
    for (auto* p : {&one, &two}) {
      p->name = "Docs";
      p->enabled = true;
    }
    one.id = "p1";
    one.folder_path = project.root().string();
    two.id = "p/2";  // any text may be an id; it never becomes a name
    two.folder_path = other.root().string();
    // The registry must list both projects, because `save_draft` takes a draft back when its
    // project is no longer registered.
    write_registry({one, two});
    project.file("README.md", "# Readme\n");
    project.file("notes.txt", "text");
    outside.file("secret.md", "SECRET");
    outside.dir("dir");
    // "out.md" and "out_dir" lead outside the project and must be refused; "in_dir" leads to
    // "docs" inside it.
    project.link("out.md", outside / "secret.md");
    project.link("out_dir", outside / "dir");
    project.link("in_dir", project.dir("docs"));
  }

  void write_registry(const std::vector<Project>& list) {
    Registry r;
    r.projects = list;
    ASSERT_TRUE(projects::save(registry, r).has_value());
  }

  ordered_json save(const Project& p, std::string_view rel, const std::string& content,
                    const Base& base = {}) {
    auto saved = save_draft(registry, p, rel, content, base);
    EXPECT_TRUE(saved.has_value()) << rel << ": " << saved.error().error;
    // A failed save yields null and prints the error's text next to the path.
    return saved.value_or(nullptr);
  }
  ordered_json read(const Project& p, std::string_view rel) {
    auto got = read_draft(registry, p, rel);
    EXPECT_TRUE(got.has_value()) << rel << ": " << got.error().error;
    // A failed read yields a string, which is neither null nor an object, so it cannot pass a
    // check for "no draft" or for a draft.
    return got.value_or("failed");
  }
  std::vector<std::string> listed(const Project& p) {
    auto got = list_drafts(registry, p);
    EXPECT_TRUE(got.has_value());
    std::vector<std::string> paths;
    for (const auto& e : (*got)["drafts"]) paths.push_back(e["path"]);
    return paths;
  }
  /// The one draft file in the store.
  fs::path only_draft_file() {
    const auto files = files_below(store_folder(registry));
    EXPECT_EQ(files.size(), 1u);
    // An empty path stands in when the store holds no file, so callers never dereference the start
    // of an empty set.
    return files.empty() ? fs::path() : store_folder(registry) / *files.begin();
  }

  TempTree data, project, other, outside;
  fs::path registry;
  Project one, two;
};

TEST(DraftsStore, LivesBesideTheRegistry) {
  // The registry's file name, whatever it is, is replaced by "drafts"; a bare file name gives a
  // store under ".".
  EXPECT_EQ(store_folder("/data/dev.scrivlet.Scrivlet/projects.json"),
            "/data/dev.scrivlet.Scrivlet/drafts");
  EXPECT_EQ(store_folder("/tmp/t/my-registry.json"), "/tmp/t/drafts");
  EXPECT_EQ(store_folder("projects.json"), "./drafts");
}

TEST(DraftsStore, ContentHashIsSha256InHex) {
  // The same values are checked on the page's side.
  EXPECT_EQ(content_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The digest of `kMixed` shows that CR line ends and multi-byte characters are hashed as raw
  // bytes, unchanged.
  EXPECT_EQ(content_hash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(content_hash(kMixed),
            "4a51ddb623aadf80737b28bc68d3c0f0db066fe519b90e61cccfa0da229aadbe");
}

TEST_F(DraftsTest, TextComesBackByteForByte) {
  // The NUL string is built with an explicit length of 12, so it keeps the bytes after the NUL;
  // the last text is 300 KiB of 'x' plus a lone CR.
  const std::string texts[] = {
      "",
      kMixed,
      "\n\n  indented\ttab  \n\n",
      std::string("nul \0 inside", 12),
      std::string(300 * 1024, 'x') + "\r",
  };
  for (const auto& text : texts) {
    // Each pass replaces the previous draft of the same document, so every read must see only the
    // text just saved.
    const auto saved = save(one, "docs/guide.md", text, {"2024-05-01T09:30:00.999Z", kMixed});
    EXPECT_FALSE(saved.contains("content"));
    const auto got = read(one, "docs/guide.md");
    ASSERT_TRUE(got.is_object());
    EXPECT_EQ(got["content"].get<std::string>(), text);
    EXPECT_EQ(got["savedAt"], saved["savedAt"]);
  }
}

TEST_F(DraftsTest, ReplyAndDraftCarryTheBase) {
  auto saved = save(one, "README.md", "draft", {"2024-05-01T09:30:00.999Z", "abc"});
  ASSERT_TRUE(saved.is_object());
  EXPECT_TRUE(RE2::FullMatch(saved["savedAt"].get<std::string>(), kStamp)) << saved;
  const std::string stamp = saved["savedAt"];
  // Compared as a dump, so member order counts: the reply is path, savedAt, baseLastModified,
  // baseHash. The base text "abc" appears only as its SHA-256, the same digest as in
  // ContentHashIsSha256InHex.
  EXPECT_EQ(saved.dump(),
            R"({"path":"README.md","savedAt":")" + stamp +
                R"(","baseLastModified":"2024-05-01T09:30:00.999Z","baseHash":)"
                R"("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})");
  // The kept draft has the same members with "content" right after "path".
  EXPECT_EQ(read(one, "README.md").dump(),
            R"({"path":"README.md","content":"draft","savedAt":")" + stamp +
                R"(","baseLastModified":"2024-05-01T09:30:00.999Z","baseHash":)"
                R"("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})");

  // Without a base, both are null; a draft of a document not on disk is kept.
  save(one, "gone/deleted.md", "kept");
  const auto got = read(one, "gone/deleted.md");
  EXPECT_EQ(got["content"], "kept");
  EXPECT_TRUE(got["baseLastModified"].is_null());
  EXPECT_TRUE(got["baseHash"].is_null());
  // A document that never had a draft reads as null, not as an error.
  EXPECT_TRUE(read(one, "docs/none.md").is_null());
}

TEST_F(DraftsTest, OneDraftPerDocumentWhateverTheSpelling) {
  // Both spellings reduce to "docs/guide.md", so the second save replaces the first, and the key
  // is stored in its reduced form.
  save(one, "./docs//guide.md", "first");
  save(one, "docs/./guide.md", "second");
  EXPECT_EQ(read(one, "docs/guide.md")["content"], "second");
  EXPECT_EQ(read(one, "docs/guide.md")["path"], "docs/guide.md");
  EXPECT_EQ(listed(one), std::vector<std::string>{"docs/guide.md"});
  // A link inside the project is a path of its own.
  EXPECT_TRUE(read(one, "in_dir/guide.md").is_null());
}

TEST_F(DraftsTest, ListIsSortedAndPerProject) {
  for (std::string_view rel : {"z.md", "a.md", "docs/b.md", "B.md", "a b.md"}) save(one, rel, "x");
  save(two, "a.md", "of the other project");
  // Sorted by bytes: 'B' (0x42) comes before 'a' (0x61), and "a b.md" before "a.md" because a
  // space (0x20) sorts before '.' (0x2E).
  EXPECT_EQ(listed(one), (std::vector<std::string>{"B.md", "a b.md", "a.md", "docs/b.md", "z.md"}));
  EXPECT_EQ(listed(two), std::vector<std::string>{"a.md"});
  EXPECT_EQ(read(one, "a.md")["content"], "x");
  EXPECT_EQ(read(two, "a.md")["content"], "of the other project");
  const auto entry = (*list_drafts(registry, two))["drafts"][0];
  // A list entry carries only "path" and "savedAt", never the text.
  EXPECT_EQ(entry.size(), 2u);
  EXPECT_EQ(entry["savedAt"], read(two, "a.md")["savedAt"]);
}

TEST_F(DraftsTest, DiscardRemovesOnlyThatDraft) {
  save(one, "a.md", "a");
  save(one, "b.md", "b");
  save(two, "a.md", "other");
  // Discarding twice gives null both times: a missing draft is not an error. "./a.md" reduces to
  // the same key as "a.md".
  for (int twice = 0; twice < 2; ++twice) {
    auto discarded = discard_draft(registry, one, "./a.md");
    ASSERT_TRUE(discarded.has_value());
    EXPECT_TRUE(discarded->is_null());
  }
  EXPECT_TRUE(read(one, "a.md").is_null());
  EXPECT_EQ(listed(one), std::vector<std::string>{"b.md"});
  // The other project's draft of the same path lives in another folder and is untouched.
  EXPECT_EQ(read(two, "a.md")["content"], "other");
}

TEST_F(DraftsTest, PathsOutsideTheProjectOrNotMarkdownAreRefused) {
  struct Case {
    std::string rel;
    ApiError error;
  } cases[] = {
      {"", ApiError::bad_request("No file path provided")},
      {" \t", ApiError::bad_request("No file path provided")},
      {"../secret.md", ApiError::forbidden("Access denied")},
      {"/etc/hosts.md", ApiError::forbidden("Access denied")},
      {"docs/../../x.md", ApiError::forbidden("Access denied")},
      {"docs/../README.md", ApiError::forbidden("Access denied")},
      {"out.md", ApiError::forbidden("Access denied")},
      {"out_dir/secret.md", ApiError::forbidden("Access denied")},
      {"out_dir/new.md", ApiError::forbidden("Access denied")},  // missing, behind a link out
      {"out_dir/sub/new.md", ApiError::forbidden("Access denied")},
      {"notes.txt", ApiError::bad_request("Only .md files are allowed")},
      {"docs/guide.MD", ApiError::bad_request("Only .md files are allowed")},
  };
  // Save, read and discard must each refuse every case with the same error. Blank paths get 400.
  // Escapes by "..", absolute paths and paths through a link out get 403, even when the target
  // does not exist and even when the ".." lands back inside. The extension check is
  // case-sensitive, so ".MD" gets 400.
  for (const auto& c : cases) {
    const auto saved = save_draft(registry, one, c.rel, "x", {});
    ASSERT_FALSE(saved.has_value()) << c.rel;
    EXPECT_EQ(saved.error(), c.error) << c.rel;
    const auto got = read_draft(registry, one, c.rel);
    ASSERT_FALSE(got.has_value()) << c.rel;
    EXPECT_EQ(got.error(), c.error) << c.rel;
    const auto discarded = discard_draft(registry, one, c.rel);
    ASSERT_FALSE(discarded.has_value()) << c.rel;
    EXPECT_EQ(discarded.error(), c.error) << c.rel;
  }
  // Refusals write nothing to the store and create nothing behind the link out.
  EXPECT_TRUE(files_below(store_folder(registry)).empty());
  EXPECT_EQ(files_below(outside.root()), std::set<std::string>{"secret.md"});
}

TEST_F(DraftsTest, UnusableDraftFilesAreIgnoredWithAMessage) {
  save(one, "a.md", "to be spoiled");
  // Taken while only a.md's draft exists, so the store holds exactly one file.
  const fs::path file = only_draft_file();
  save(one, "b.md", "good");
  // A well-formed draft of b.md, to be placed in a.md's file; the file's own path disagrees with
  // where it lies.
  const std::string of_b =
      json{{"projectId", "p1"}, {"path", "b.md"}, {"content", "x"}, {"savedAt", "s"}}.dump();
  const std::pair<std::string_view, std::string> cases[] = {
      {"empty", ""},
      {"truncated", R"({"projectId":"p1","path":"a.md","content":"trunc)"},
      {"not JSON", "draft text"},
      {"not UTF-8", "{\"projectId\":\"p1\",\"path\":\"a.md\",\"content\":\"\xFF\"}"},
      {"an array", "[]"},
      {"content not text",
       json{{"projectId", "p1"}, {"path", "a.md"}, {"content", 5}, {"savedAt", "s"}}.dump()},
      {"hash not text", json{{"projectId", "p1"},
                             {"path", "a.md"},
                             {"content", "x"},
                             {"savedAt", "s"},
                             {"baseHash", 1}}
                            .dump()},
      {"another project",
       json{{"projectId", "p/2"}, {"path", "a.md"}, {"content", "x"}, {"savedAt", "s"}}.dump()},
      {"another document", of_b},
  };
  for (const auto& [what, bytes] : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(read(one, "a.md").is_null()) << what;
    EXPECT_EQ(listed(one), std::vector<std::string>{"b.md"}) << what;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[drafts] ignoring " + file.string() + ": "), std::string::npos)
        << what << ": " << said;
    // Saving again replaces it.
    save(one, "a.md", "again");
    EXPECT_EQ(read(one, "a.md")["content"], "again") << what;
  }

  // Unreadable: a folder where the file should be.
  fs::remove(file);
  // A folder where the draft file belongs cannot be read as a file, and is reported the same way.
  fs::create_directory(file);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(read(one, "a.md").is_null());
  EXPECT_EQ(listed(one), std::vector<std::string>{"b.md"});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[drafts] ignoring " + file.string()),
            std::string::npos);
}

TEST_F(DraftsTest, WritesLeaveTheOldOrTheNewDraftAndStayOutOfTheProject) {
  // Two 64 KiB texts; a reader thread reads without pause while the main thread alternates saves,
  // and every read must be the whole of one text.
  const std::string a(64 * 1024, 'a'), b(64 * 1024, 'b');
  save(one, "docs/guide.md", a);
  // Atomics, since both threads touch these counters.
  std::atomic<bool> done = false;
  std::atomic<int> reads = 0;
  std::thread reader([&] {
    while (!done) {
      auto got = read_draft(registry, one, "docs/guide.md");
      ASSERT_TRUE(got.has_value());
      ASSERT_TRUE(got->is_object()) << "torn or missing draft at read " << reads;
      const std::string& text = (*got)["content"].get_ref<const std::string&>();
      ASSERT_TRUE(text == a || text == b) << "mixed draft at read " << reads;
      ++reads;
    }
  });
  // The writes begin once reading has, so the two overlap.
  while (reads == 0) std::this_thread::yield();
  // The first save writes b over the initial a, so each of the 50 writes changes the content.
  for (int i = 0; i < 50; ++i) save(one, "docs/guide.md", i % 2 ? a : b);
  done = true;
  reader.join();

  // One file, no temporary ones left over, and nothing in the project.
  only_draft_file();
  // The project tree holds only what SetUp made: the store never writes into a project.
  EXPECT_EQ(files_below(project.root()),
            (std::set<std::string>{"README.md", "notes.txt", "out.md", "out_dir", "in_dir"}));
}

TEST_F(DraftsTest, DraftsOfARemovedProjectAreGone) {
  save(one, "a.md", "a");
  save(one, "docs/b.md", "b");
  save(two, "a.md", "other");
  // Removes only p1's folder; p/2's draft survives.
  remove_project_drafts(registry, one.id);
  EXPECT_TRUE(listed(one).empty());
  EXPECT_TRUE(read(one, "a.md").is_null());
  EXPECT_EQ(listed(two), std::vector<std::string>{"a.md"});
  // A project id with no drafts must pass without trouble.
  remove_project_drafts(registry, "never-had-drafts");

  // A draft written while its project is being removed is taken back.
  write_registry({two});
  const auto late = save_draft(registry, one, "a.md", "late", {});
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), ApiError::not_found("Project not found: p1"));
  // Only the draft of "p/2" is left.
  EXPECT_EQ(files_below(store_folder(registry)).size(), 1u);  // the other project's
}

}  // namespace
}  // namespace scrivlet::drafts
