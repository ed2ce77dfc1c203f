/*
 * Tests the last-read store through its public functions, against temporary folders: a registry
 * with two projects, their two folders, and a folder outside both that the first project reaches
 * through links. The fixture's helpers wrap each call, report a failed call as a test failure, and
 * hand back a value that makes the later checks fail too. Other helpers look inside the store
 * folder to find the current index and journal generation and to count kept texts. Several tests
 * damage store files by hand or shrink the limits in `Options`, then check the replies and what is
 * written to standard error.
 */
#include "last_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "drafts.h"
#include "projects.h"
#include "test_tree.h"

namespace scrivlet::last_read {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using test_support::TempTree;

// An ISO 8601 UTC time with milliseconds, such as 1970-01-01T01:06:40.000Z, the form every
// "readAt" is checked against.
const char kStamp[] = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)";

// Paths of the regular files and symlinks below `root`, relative to it. A missing root, or an
// error partway through, ends the walk with what was found so far, so a store that was never
// created gives an empty set.
std::set<std::string> files_below(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  // The iterator does not follow links to folders, so "out_dir" shows up as one link and not as
  // the outside folder's contents.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_regular_file() || it->is_symlink())
      out.insert(it->path().lexically_relative(root).string());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

/// Sets the modification time of `file` to `seconds` after the epoch.
void set_mtime(const fs::path& file, time_t seconds) {
  // UTIME_OMIT leaves the access time alone; only the modification time is set, with zero
  // nanoseconds.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

/// A registry in one temporary folder (the store beside it), two projects in
/// others, and a folder outside both with links into it from the first.
class LastReadTest : public ::testing::Test {
 protected:
  // The second project's id holds a slash, so its index folder must come from the id's hash and
  // not from the id itself.
  void SetUp() override {
    registry = data.root() / "projects.json";
    for (auto* p : {&one, &two}) {
      p->name = "Docs";
      p->enabled = true;
    }
    one.id = "p1";
    one.folder_path = project.root().string();
    two.id = "p/2";
    two.folder_path = other.root().string();
    write_registry({one, two});
    outside.file("secret.md", "SECRET");
    outside.dir("dir");
    // These links are inside the project folder but lead outside it, so the path checks must
    // resolve them before allowing a read.
    project.link("out.md", outside / "secret.md");
    project.link("out_dir", outside / "dir");
  }

  void write_registry(const std::vector<Project>& list) {
    Registry r;
    r.projects = list;
    ASSERT_TRUE(projects::save(registry, r).has_value());
  }

  ordered_json mark(const Project& p, std::string_view rel, const std::string& content,
                    const Options& options = {}) {
    // The `<<` operands run only when the check fails, so `error()` is never called on a value.
    auto got = mark_document_read(registry, p, rel, content, options);
    EXPECT_TRUE(got.has_value()) << rel << ": " << got.error().error;
    return got.value_or(nullptr);
  }
  ordered_json last(const Project& p, std::string_view rel) {
    auto got = read_last_read(registry, p, rel);
    EXPECT_TRUE(got.has_value()) << rel << ": " << got.error().error;
    // A failed call returns the string "failed" and not null, so a check for "never read" cannot
    // pass by mistake.
    return got.value_or("failed");
  }
  ordered_json stored(const Project& p, std::string_view hash) {
    auto got = read_stored_version(registry, p, hash);
    EXPECT_TRUE(got.has_value()) << hash << ": " << got.error().error;
    return got.value_or("failed");
  }
  /// The changed documents as "path" or "path (new)", in the listed order.
  std::vector<std::string> changed(const Project& p, const Options& options = {}) {
    auto got = list_changed_documents(registry, p, options);
    EXPECT_TRUE(got.has_value()) << got.error().error;
    std::vector<std::string> out;
    if (!got) return out;
    for (const auto& d : (*got)["documents"]) {
      std::string path = d["path"];
      // Each listed hash is compared with the hash of what is on disk now, so every listing also
      // checks that the hashes it reports are current.
      const std::string text = project_of(p).read(path);
      EXPECT_EQ(d["hash"], drafts::content_hash(text)) << path;
      out.push_back(path + (d["isNew"].get<bool>() ? " (new)" : ""));
    }
    return out;
  }
  // Chosen by address: every project except `one`, copies of it included, reads from `other`.
  const TempTree& project_of(const Project& p) { return &p == &one ? project : other; }

  fs::path store() { return store_folder(registry); }
  fs::path index_folder(const Project& p) {
    // The folder is named by the hash of the id, as in the store layout.
    return store() / "projects" / drafts::content_hash(p.id);
  }
  /// The one file of the project's index folder whose name starts with
  /// `stem` ("index." or "journal."): the current generation's.
  fs::path current(const Project& p, std::string_view stem) {
    // Exactly one match is expected; with none an empty path is returned, so the caller fails on
    // its next use of it.
    std::vector<fs::path> found;
    for (const auto& name : files_below(index_folder(p)))
      if (name.starts_with(stem)) found.push_back(index_folder(p) / name);
    EXPECT_EQ(found.size(), 1u) << stem;
    return found.empty() ? fs::path() : found[0];
  }
  fs::path blob(std::string_view text) { return store() / "blobs" / drafts::content_hash(text); }
  std::size_t blob_count() {
    std::size_t n = 0;
    // Only names that are hashes count, so a writer's temporary files left in the blobs folder are
    // not counted as kept texts.
    for (const auto& f : files_below(store() / "blobs")) n += is_hash(f);
    return n;
  }

  TempTree data, project, other, outside;
  fs::path registry;
  Project one, two;
};

TEST(LastReadStore, LivesBesideTheDrafts) {
  EXPECT_EQ(store_folder("/data/app/projects.json"), "/data/app/last-read");
  // The registry's parent path is empty here, and the store is "./last-read".
  EXPECT_EQ(store_folder("projects.json"), "./last-read");
}

TEST(LastReadStore, AHashIsSixtyFourLowerCaseHexDigits) {
  const std::string good = drafts::content_hash("x");
  EXPECT_TRUE(is_hash(good));
  std::string upper = good;
  upper[0] = 'A';
  // Each bad value fails a different way: empty, 63 and 65 characters, an upper-case digit, a
  // non-hex letter, a path of exactly 64 characters, a slash, and spaces.
  for (const std::string& bad :
       {std::string(), good.substr(1), good + "0", upper, std::string(63, 'a') + "g",
        std::string("../") + good.substr(3), std::string(63, '0') + '/', std::string(64, ' ')})
    EXPECT_FALSE(is_hash(bad)) << bad;
}

TEST_F(LastReadTest, AReadTextComesBackWithItsHash) {
  // An empty text, UTF-8 with CRLF, a text with an embedded NUL, and one of 200 KiB: each must
  // come back byte for byte.
  const std::string texts[] = {"",
                               "Gr\xC3\xBC\xC3\x9F"
                               "e\r\nline two",
                               std::string("a\0b", 3), std::string(200 * 1024, 'x')};
  EXPECT_TRUE(last(one, "docs/guide.md").is_null());
  for (const auto& text : texts) {
    // The file does not exist on disk; a read is recorded from the given content alone, under the
    // normalized path.
    const auto marked = mark(one, "./docs//guide.md", text);
    EXPECT_EQ(marked["path"], "docs/guide.md");
    EXPECT_EQ(marked["hash"], drafts::content_hash(text));
    EXPECT_TRUE(RE2::FullMatch(marked["readAt"].get<std::string>(), kStamp)) << marked;
    const auto got = last(one, "docs/guide.md");
    // The dumps are compared, so the key order of the reply is checked as well as its values.
    EXPECT_EQ(got.dump(), ordered_json({{"path", "docs/guide.md"},
                                        {"content", text},
                                        {"hash", marked["hash"]},
                                        {"readAt", marked["readAt"]}})
                              .dump());
  }
  // Each project has its own index; one text is kept once.
  EXPECT_TRUE(last(two, "docs/guide.md").is_null());
  mark(two, "docs/guide.md", texts[0]);
  mark(two, "other.md", texts[0]);
  EXPECT_EQ(last(two, "other.md")["content"], texts[0]);
  // Four distinct texts give four blobs; the second project's two reads reuse the first text's
  // blob.
  EXPECT_EQ(blob_count(), std::size(texts));
}

TEST_F(LastReadTest, ReadingAKeptTextAgainWritesOneShortJournalLine) {
  const std::string text(50 * 1024, 'r');
  mark(one, "a.md", text);
  // The default journal limit is 256 KiB, so this journal has not been folded yet and both reads
  // append to the same file.
  const auto journal = current(one, "journal.");
  const auto before = fs::file_size(journal);
  const auto blobs = files_below(store() / "blobs");
  mark(one, "a.md", text);
  EXPECT_EQ(files_below(store() / "blobs"), blobs);
  const auto grown = fs::file_size(journal) - before;
  // The 64-digit hash alone is more than 64 bytes, while the 50 KiB text is not repeated in the
  // journal.
  EXPECT_GT(grown, 64u);   // it holds the hash
  EXPECT_LT(grown, 200u);  // and little else
}

TEST_F(LastReadTest, ReadsOutliveTheJournalFoldedIntoTheIndex) {
  Options small;
  small.journal_limit = 400;  // a few lines
  // Twenty reads over seven paths: d0 to d5 are read three times and d6 twice, with journals of at
  // most 400 bytes.
  for (int i = 0; i < 20; ++i)
    mark(one, "d" + std::to_string(i % 7) + ".md", "v" + std::to_string(i), small);
  // A plain string comparison; "index.2.json" and "index.10.json" both sort after "index.1.json".
  EXPECT_GT(current(one, "index.").filename(), "index.1.json");  // folded more than once
  for (const auto& name : files_below(index_folder(one)))
    if (name.starts_with("journal.")) {
      EXPECT_LE(fs::file_size(index_folder(one) / name), 400u);
    }
  for (int d = 0; d < 7; ++d) {
    // For d = 5 the last read is i = 19; for d = 6, i = 20 is out of range, so the last is i = 13.
    const int latest = d + 14 < 20 ? d + 14 : d + 7;
    EXPECT_EQ(last(one, "d" + std::to_string(d) + ".md")["content"], "v" + std::to_string(latest));
  }
}

TEST_F(LastReadTest, PathsOutsideTheProjectOrNotMarkdownAreRefused) {
  project.file("notes.txt", "text");
  struct Case {
    std::string rel;
    ApiError error;
  } cases[] = {
      {"", ApiError::bad_request("No file path provided")},
      {"../secret.md", ApiError::forbidden("Access denied")},
      {"/etc/hosts.md", ApiError::forbidden("Access denied")},
      {(outside / "secret.md").string(), ApiError::forbidden("Access denied")},
      {"docs/../../x.md", ApiError::forbidden("Access denied")},
      {"out.md", ApiError::forbidden("Access denied")},
      {"out_dir/secret.md", ApiError::forbidden("Access denied")},
      {"out_dir/new.md", ApiError::forbidden("Access denied")},
      {"notes.txt", ApiError::bad_request("Only .md files are allowed")},
  };
  // Reading and marking must refuse each path with the same error.
  for (const auto& c : cases) {
    const auto marked = mark_document_read(registry, one, c.rel, "x");
    ASSERT_FALSE(marked.has_value()) << c.rel;
    EXPECT_EQ(marked.error(), c.error) << c.rel;
    const auto got = read_last_read(registry, one, c.rel);
    ASSERT_FALSE(got.has_value()) << c.rel;
    EXPECT_EQ(got.error(), c.error) << c.rel;
  }
  // No refused call may leave a file in the store, or create one outside through a link.
  EXPECT_TRUE(files_below(store()).empty());
  EXPECT_EQ(files_below(outside.root()), std::set<std::string>{"secret.md"});
}

TEST_F(LastReadTest, StoredVersionsAreServedOnlyByAWellFormedHashTheProjectNames) {
  const std::string hash = drafts::content_hash("version one");
  for (const std::string& bad : {std::string("../../projects.json"), std::string(64, 'G'),
                                 hash.substr(0, 63), hash + "0", std::string()}) {
    const auto got = read_stored_version(registry, one, bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error().status, 400) << bad;
  }
  // Well formed but named by no index or draft of this project: null, not an error.
  EXPECT_TRUE(stored(one, hash).is_null());
  mark(two, "a.md", "version one");
  // Texts are shared app-wide, but a project may fetch only those its own index or drafts name.
  EXPECT_TRUE(stored(one, hash).is_null());  // kept, but for the other project
  EXPECT_EQ(stored(two, hash).dump(),
            ordered_json({{"hash", hash}, {"content", "version one"}}).dump());

  // A draft of this project that started from that version names it.
  ASSERT_TRUE(drafts::save_draft(registry, one, "b.md", "edited", {std::nullopt, "version one"}));
  EXPECT_EQ(stored(one, hash)["content"], "version one");
  ASSERT_TRUE(drafts::discard_draft(registry, one, "b.md"));
  EXPECT_TRUE(stored(one, hash).is_null());
}

TEST_F(LastReadTest, TheFirstListingCountsWhatIsThereAsRead) {
  project.file("README.md", "# Readme\n");
  project.file("docs/guide.md", "guide v1");
  project.file("notes.txt", "not a document");
  project.file("node_modules/pkg/README.md", "skipped like the file list skips it");
  // Read before the first listing, in a version that is no longer on disk.
  mark(one, "docs/old.md", "old v1");
  project.file("docs/old.md", "old v2");

  // The earlier read of docs/old.md counts, so its changed disk text is reported; the other
  // documents are seeded as read and not listed.
  EXPECT_EQ(changed(one), std::vector<std::string>{"docs/old.md"});
  // What was there is read: without texts, but with hashes.
  const auto seeded = last(one, "README.md");
  EXPECT_TRUE(seeded["content"].is_null());
  EXPECT_EQ(seeded["hash"], drafts::content_hash("# Readme\n"));

  project.file("docs/guide.md", "guide v2");
  project.file("new.md", "new");
  project.file("docs/deep/newer.md", "newer");
  // Spread-out times fix the expected order; docs/old.md and new.md share 2000, and this test
  // expects docs/old.md first.
  set_mtime(project / "docs/guide.md", 3000);
  set_mtime(project / "new.md", 2000);
  set_mtime(project / "docs/deep/newer.md", 4000);
  set_mtime(project / "docs/old.md", 2000);
  EXPECT_EQ(changed(one), (std::vector<std::string>{"docs/deep/newer.md (new)", "docs/guide.md",
                                                    "docs/old.md", "new.md (new)"}));
  const auto reply = *list_changed_documents(registry, one, {});
  // 4000 seconds after the epoch is 1 hour, 6 minutes and 40 seconds, hence "01:06:40.000Z".
  EXPECT_EQ(reply["documents"][0].dump(),
            ordered_json({{"path", "docs/deep/newer.md"},
                          {"lastModified", "1970-01-01T01:06:40.000Z"},
                          {"hash", drafts::content_hash("newer")},
                          {"isNew", true}})
                .dump());

  // Reading clears the mark; reading another version than the disk's does not.
  mark(one, "docs/guide.md", "guide v2");
  // new.md now has a read, so it stays listed because its disk text differs, but no longer as new.
  mark(one, "new.md", "something else");
  EXPECT_EQ(changed(one),
            (std::vector<std::string>{"docs/deep/newer.md (new)", "docs/old.md", "new.md"}));
  // A document deleted and written back keeps its last read.
  fs::remove(project / "docs/guide.md");
  // The three left are docs/deep/newer.md, docs/old.md and new.md; the missing guide is not
  // listed.
  EXPECT_EQ(changed(one).size(), 3u);
  project.file("docs/guide.md", "guide v2");
  // Written back with the text last read, the guide matches its kept read again.
  EXPECT_EQ(changed(one).size(), 3u);

  // A project registered later starts the same way.
  other.file("a.md", "a");
  // The first listing of the second project seeds a.md, so only a file added later is new.
  EXPECT_TRUE(changed(two).empty());
  other.file("b.md", "b");
  EXPECT_EQ(changed(two), std::vector<std::string>{"b.md (new)"});
}

TEST_F(LastReadTest, AMissingProjectFolderIsNotTakenForAnEmptyProject) {
  Project gone = one;
  gone.id = "gone";
  gone.folder_path = (data.root() / "unplugged").string();
  // No index folder is created, so nothing is seeded from an unplugged folder and its files are
  // not counted as read while it is missing.
  EXPECT_TRUE(changed(gone).empty());
  EXPECT_FALSE(fs::exists(index_folder(gone)));
}

TEST_F(LastReadTest, UnchangedFilesAreTakenFromTheCacheAndChangedOnesReadAgain) {
  Options settled;
  // With no settle time, even files written a moment ago get their hashes cached.
  settled.settle_nanos = 0;
  project.file("a.md", "alpha");
  project.file("b.md", "bravo");
  EXPECT_TRUE(changed(one, settled).empty());
  Options fold = settled;
  fold.journal_limit = 0;
  // The limit of zero would fold any journal, yet a listing that changes nothing records nothing.
  EXPECT_TRUE(changed(one, fold).empty());  // nothing to record: the index stays as it is
  project.file("c.md", "charlie");
  EXPECT_EQ(changed(one, fold), std::vector<std::string>{"c.md (new)"});

  // The cache answers for a file whose size and times did not change: a
  // hash planted there shows up without the file being read.
  const fs::path index = current(one, "index.");
  json doc = json::parse(TempTree::slurp(index));
  const std::string planted = drafts::content_hash("planted");
  // The fifth element of a file's "disk" entry holds its cached hash; the listing reports this
  // hash, which shows the file was not read again.
  doc["documents"]["a.md"]["disk"][4] = planted;
  std::ofstream(index, std::ios::trunc) << doc.dump();
  std::map<std::string, std::string> hashes;
  const auto listed = list_changed_documents(registry, one, settled);
  ASSERT_TRUE(listed.has_value());
  for (const auto& d : (*listed)["documents"]) hashes[d["path"]] = d["hash"];
  EXPECT_EQ(hashes, (std::map<std::string, std::string>{
                        {"a.md", planted}, {"c.md", drafts::content_hash("charlie")}}));

  // Any rewrite changes the times, so the file is read again, whatever its size.
  project.file("a.md", "ALPHA");
  // "ALPHA" is as long as "alpha", but the rewrite changed its times.
  EXPECT_EQ(sorted(changed(one, settled)), (std::vector<std::string>{"a.md", "c.md (new)"}));
  const auto size_before = fs::file_size(project / "b.md");
  const auto time_before = fs::last_write_time(project / "b.md");
  project.file("b.md", "BRAVO");
  // Restoring the modification time is not enough: the change time moved with the write and cannot
  // be set back.
  fs::last_write_time(project / "b.md", time_before);
  ASSERT_EQ(fs::file_size(project / "b.md"), size_before);
  EXPECT_EQ(sorted(changed(one, settled)),
            (std::vector<std::string>{"a.md", "b.md", "c.md (new)"}));
}

TEST_F(LastReadTest, AFileChangedJustNowIsReadAgainNextTime) {
  project.file("a.md", "alpha");
  // Seeds a.md with the default two-second settle time, just after the file was written.
  EXPECT_TRUE(changed(one).empty());
  // Hashed within the clock's tick of its change: a rewrite in the same tick
  // would leave size and times as they are, so the hash is not cached.
  for (const auto& name : files_below(index_folder(one))) {
    const std::string text = TempTree::slurp(index_folder(one) / name);
    EXPECT_EQ(text.find("\"disk\""), std::string::npos) << name << ": " << text;
  }
}

TEST_F(LastReadTest, DamagedIndexFilesAreIgnoredAndWrittenAfresh) {
  // Disk has "a v2" but the read is "a v1", so a.md is listed; the limit of zero folds the journal
  // into the index at once.
  project.file("a.md", "a v2");
  project.file("b.md", "b");
  mark(one, "a.md", "a v1");
  Options fold;
  fold.journal_limit = 0;
  fold.settle_nanos = 0;
  EXPECT_EQ(changed(one, fold), std::vector<std::string>{"a.md"});
  const std::string good = TempTree::slurp(current(one, "index."));
  const std::string a_hash = drafts::content_hash("a v1");
  const std::pair<std::string_view, std::string> spoiled[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"not JSON", "index"},
      {"an array", "[]"},
      {"another project",
       json{{"projectId", "p/2"}, {"seeded", true}, {"documents", json::object()}}.dump()},
      {"no documents", json{{"projectId", "p1"}, {"seeded", true}}.dump()},
  };
  // After each spoiled index the next listing finds no usable index, warns, and seeds again, so "a
  // v2" becomes the read and nothing is listed.
  for (const auto& [what, bytes] : spoiled) {
    const fs::path index = current(one, "index.");
    std::ofstream(index, std::ios::binary | std::ios::trunc) << bytes;
    testing::internal::CaptureStderr();
    // The index is gone, so the listing starts over: what is there is read.
    EXPECT_TRUE(changed(one, fold).empty()) << what;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[last-read] ignoring " + index.string() + ": "), std::string::npos)
        << what << ": " << said;
    testing::internal::CaptureStderr();
    // The seeded index was written out, so the second listing is silent.
    EXPECT_TRUE(changed(one, fold).empty()) << what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << what;
    // Puts the "a v1" read back so the index holds it for the next round and for the checks below.
    mark(one, "a.md", "a v1", fold);
  }

  // A bad entry costs that entry alone.
  const fs::path index = current(one, "index.");
  json doc = json::parse(TempTree::slurp(index));
  ASSERT_EQ(doc["documents"]["a.md"]["hash"], a_hash);
  for (const json& bad :
       {json{{"hash", "A" + a_hash.substr(1)}, {"readAt", "t"}}, json{{"hash", a_hash}},
        json{{"hash", a_hash}, {"readAt", "t"}, {"disk", {1, 2}}}, json("a.md")}) {
    doc["documents"]["a.md"] = bad;
    std::ofstream(index, std::ios::trunc) << doc.dump();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(last(one, "a.md").is_null()) << bad;
    // b.md keeps its seeded read, so only the bad entry was dropped.
    EXPECT_EQ(last(one, "b.md")["hash"], drafts::content_hash("b")) << bad;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the entry of \"a.md\""),
              std::string::npos);
  }
  // Unreadable: a folder where the index should be.
  fs::remove(index);
  fs::create_directory(index);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(changed(one, fold).empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[last-read] ignoring " + index.string()),
            std::string::npos);
  // A new generation's index is written as a regular file, and the folder at the old name is
  // removed.
  EXPECT_TRUE(fs::is_regular_file(current(one, "index.")));
  EXPECT_FALSE(fs::exists(index));
}

TEST_F(LastReadTest, DamagedJournalLinesArePassedOver) {
  mark(one, "a.md", "a");
  const fs::path journal = current(one, "journal.");
  // A garbage line, and the last line cut short by a crash.
  std::ofstream(journal, std::ios::app)
      << "garbage\n{\"path\":\"b.md\",\"hash\":\"" + drafts::content_hash("b").substr(0, 20);
  testing::internal::CaptureStderr();
  EXPECT_EQ(last(one, "a.md")["content"], "a");
  EXPECT_TRUE(last(one, "b.md").is_null());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(journal.string() + ": line 2: not a JSON object"), std::string::npos) << said;
  EXPECT_NE(said.find(journal.string() + ": line 3: cut short"), std::string::npos) << said;
  // The next line is not joined to the cut one.
  mark(one, "c.md", "c");
  testing::internal::CaptureStderr();
  EXPECT_EQ(last(one, "c.md")["content"], "c");
  testing::internal::GetCapturedStderr();

  // A journal that cannot be added to gives way to the next generation.
  fs::remove(journal);
  fs::create_directory(journal);
  testing::internal::CaptureStderr();
  // Marking still succeeds: the unusable journal is reported and a new generation takes over.
  mark(one, "d.md", "d");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[last-read] ignoring " + journal.string()),
            std::string::npos);
  EXPECT_EQ(last(one, "d.md")["content"], "d");
  EXPECT_FALSE(fs::exists(journal));
}

TEST_F(LastReadTest, ATextThatDoesNotHashToItsNameIsNeverServed) {
  // Other text, a different short text, an empty file, and the right text cut short.
  const std::string spoiled[] = {"other text", "a", "", "a text rea"};
  for (const auto& bytes : spoiled) {
    mark(one, "a.md", "a text read");
    const std::string hash = drafts::content_hash("a text read");
    std::ofstream(blob("a text read"), std::ios::binary | std::ios::trunc) << bytes;
    testing::internal::CaptureStderr();
    const auto got = last(one, "a.md");
    EXPECT_TRUE(got["content"].is_null()) << bytes;
    // The read itself stands; only its text is withheld.
    EXPECT_EQ(got["hash"], hash);
    EXPECT_TRUE(stored(one, hash).is_null()) << bytes;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("its bytes do not hash to its name"),
              std::string::npos);
    // Read again, it is written again.
    mark(one, "a.md", "a text read");
    // The kept blob fails its hash check, so it is written again rather than reused.
    EXPECT_EQ(last(one, "a.md")["content"], "a text read") << bytes;
  }
  fs::remove(blob("a text read"));
  // A folder in place of the blob: served as not kept, then replaced by the next mark.
  fs::create_directory(blob("a text read"));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(last(one, "a.md")["content"].is_null());
  testing::internal::GetCapturedStderr();
  mark(one, "a.md", "a text read");
  EXPECT_EQ(last(one, "a.md")["content"], "a text read");
}

TEST_F(LastReadTest, TheLeastRecentlyReadTextsGoFirstButNotTheBasesOfDrafts) {
  Options small;
  // 40 + 40 = 80 fits in 100; a third text makes 120, so one must go.
  small.blob_budget = 100;  // two texts of 40 bytes, not three
  const auto text = [](char c) { return std::string(40, c); };
  const auto kept = [&](std::string_view rel) { return !last(one, rel)["content"].is_null(); };
  mark(one, "a.md", text('a'), small);
  mark(one, "b.md", text('b'), small);
  mark(one, "c.md", text('c'), small);
  EXPECT_FALSE(kept("a.md"));
  EXPECT_EQ(last(one, "a.md")["hash"], drafts::content_hash(text('a')));  // the read stays
  EXPECT_TRUE(kept("b.md") && kept("c.md"));
  mark(one, "b.md", text('b'), small);  // b is now read after c
  mark(one, "d.md", text('d'), small);
  EXPECT_FALSE(kept("c.md"));
  EXPECT_TRUE(kept("b.md") && kept("d.md"));

  // A draft that started from b keeps it, however long ago it was read.
  ASSERT_TRUE(drafts::save_draft(registry, two, "x.md", "edit", {std::nullopt, text('b')}));
  // b is held by the draft, so each new read pushes out another text: after d and e, d goes; after
  // f, e; after g, f. b and g remain.
  for (char c : {'e', 'f', 'g'}) mark(one, std::string(1, c) + ".md", text(c), small);
  EXPECT_TRUE(kept("b.md"));
  EXPECT_TRUE(kept("g.md"));
  EXPECT_FALSE(kept("e.md"));
  // Once the draft is gone, so is the exception.
  ASSERT_TRUE(drafts::discard_draft(registry, two, "x.md"));
  // Without the draft, b is older than g and h, so b goes.
  mark(one, "h.md", text('h'), small);
  EXPECT_FALSE(kept("b.md"));
  EXPECT_TRUE(kept("h.md"));

  // What a writer killed on its way left goes with the next round.
  const std::string hash = drafts::content_hash(text('k'));
  const fs::path left =
      store() / "blobs" / test_support::temp_name_of(hash, test_support::ended_process());
  std::ofstream(left) << text('k');
  const fs::path running = store() / "blobs" / test_support::temp_name_of(hash, ::getpid());
  std::ofstream(running) << text('k');

  // A text larger than the whole budget is still kept while it is the latest.
  mark(one, "big.md", std::string(500, 'z'), small);
  // 500 bytes exceeds the budget, so every other text is evicted; the blob count counts hashes
  // only and ignores the temporary file still there.
  EXPECT_TRUE(kept("big.md"));
  EXPECT_EQ(blob_count(), 1u);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(running));  // its writer may still finish it
}

TEST_F(LastReadTest, ACrashBetweenStepsLeavesTheOldReadOrTheNew) {
  struct Case {
    Step step;
    bool new_read;  // whether the read stands after the crash
  } cases[] = {{Step::TextWritten, false}, {Step::SnapshotWritten, true}};
  for (const auto& c : cases) {
    mark(two, "a.md", "old");
    Options crash;
    // With the limit at zero the read goes straight into a new index, so both steps happen in one
    // mark.
    crash.journal_limit = 0;  // every read writes the index
    crash.after_step = [&](Step at) {
      if (at == c.step) throw std::runtime_error("crash");
    };
    // A throw at TextWritten leaves the new text kept but unrecorded, so "old" stands; a throw at
    // SnapshotWritten comes after the new index was written, so "new" stands.
    EXPECT_THROW(mark_document_read(registry, two, "a.md", "new", crash), std::runtime_error);
    const auto got = last(two, "a.md");
    const std::string expected = c.new_read ? "new" : "old";
    EXPECT_EQ(got["content"], expected) << static_cast<int>(c.step);
    EXPECT_EQ(got["hash"], drafts::content_hash(expected));
    // The store goes on from there.
    mark(two, "a.md", "after");
    EXPECT_EQ(last(two, "a.md")["content"], "after");
  }
}

TEST_F(LastReadTest, AReaderSeesTheOldReadOrTheNewNeverAMix) {
  const std::string a(64 * 1024, 'a'), b(64 * 1024, 'b');
  Options fold;
  fold.journal_limit = 1000;  // the index is written now and then, too
  mark(one, "a.md", a);
  std::atomic<bool> done = false;
  std::atomic<int> reads = 0;
  std::thread reader([&] {
    while (!done) {
      auto got = read_last_read(registry, one, "a.md");
      ASSERT_TRUE(got.has_value());
      ASSERT_TRUE(got->is_object()) << "no read at read " << reads;
      const std::string& text = (*got)["content"].get_ref<const std::string&>();
      ASSERT_TRUE(text == a || text == b) << "mixed text at read " << reads;
      ASSERT_EQ((*got)["hash"], drafts::content_hash(text));
      ++reads;
    }
  });
  while (reads == 0) std::this_thread::yield();
  // The texts alternate between a and b, and a journal limit of 1000 makes some of these marks
  // fold as well.
  for (int i = 0; i < 40; ++i) mark(one, "a.md", i % 2 ? a : b, fold);
  done = true;
  reader.join();
  // Only the two links from setup: no write of the store ever lands in the project folder.
  EXPECT_EQ(files_below(project.root()), (std::set<std::string>{"out.md", "out_dir"}));
}

TEST_F(LastReadTest, ARemovedProjectTakesItsIndexAlong) {
  project.file("a.md", "a");
  other.file("a.md", "a");
  mark(one, "a.md", "a");
  mark(two, "a.md", "a");
  EXPECT_TRUE(changed(one).empty());
  remove_project(registry, one.id);
  EXPECT_FALSE(fs::exists(index_folder(one)));
  EXPECT_TRUE(last(one, "a.md").is_null());
  EXPECT_EQ(last(two, "a.md")["content"], "a");
  // An id with nothing stored is removed quietly.
  remove_project(registry, "never-listed");

  // A read recorded while its project is being removed is taken back.
  write_registry({two});
  // The registry no longer lists p1, so the read is refused with 404 and leaves no index folder
  // behind.
  const auto late = mark_document_read(registry, one, "a.md", "late");
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), ApiError::not_found("Project not found: p1"));
  EXPECT_FALSE(fs::exists(index_folder(one)));
}

}  // namespace
}  // namespace scrivlet::last_read
