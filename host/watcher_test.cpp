/*
 * Exercises the project watcher at three levels: the change filter fed hand-built events, live
 * watches that start_watch places on temporary trees while a Collector gathers each batch the sink
 * receives, and the WatchState functions and registry commands that start, keep, restart and stop
 * the one watch. Live checks wait by polling with generous timeouts, because a batch arrives on
 * the watcher's own thread only after its paths have been quiet for 300 ms. Many checks read
 * watch_count to show which folders are skipped, which are added after a create or a move in, and
 * which are dropped after a removal.
 */
#include "watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "commands.h"
#include "fsutil.h"
#include "projects.h"
#include "test_tree.h"

namespace scrivlet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::FileEvent;
using platform::FileEventKind;
using test_support::TempTree;
using Paths = std::set<std::string>;

// Records every batch; waits poll with generous timeouts, since the quiet
// time and a loaded machine make delivery times vary.
class Collector {
 public:
  // The callback captures this, so the Collector must outlive every watch that reports to it. It
  // runs on the watcher's thread, which is why it takes the lock; notify_all wakes any wait_for so
  // that it checks its predicate again.
  DocsChangedSink sink() {
    return [this](const DocsChanged& changed) {
      std::lock_guard lock(mutex_);
      events_.push_back(changed);
      arrived_.notify_all();
    };
  }

  /// Waits until every path of `wanted` has been reported.
  bool wait_for(const Paths& wanted, std::chrono::seconds timeout = 20s) {
    // Returns false when the timeout passes first. The predicate is checked again after every
    // notify and after spurious wakeups, so a wanted set whose paths are spread over several
    // batches still counts as met.
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
      const Paths seen = reported_locked();
      // std::includes needs both ranges sorted, and std::set keeps them sorted. Paths reported
      // beyond the wanted ones do not stop the match.
      return std::includes(seen.begin(), seen.end(), wanted.begin(), wanted.end());
    });
  }

  // Returns a copy taken under the lock, so the caller can inspect it while the watcher thread
  // keeps appending.
  std::vector<DocsChanged> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The union of every batch's paths. Comparing it with an exact set shows both that nothing was
  // missed and that nothing extra was reported.
  Paths reported() {
    std::lock_guard lock(mutex_);
    return reported_locked();
  }

 private:
  // The caller must hold mutex_. A path reported in several batches appears here once.
  Paths reported_locked() const {
    Paths all;
    for (const auto& e : events_) all.insert(e.paths.begin(), e.paths.end());
    return all;
  }

  // Guards events_, which the watcher thread appends to and the test thread reads.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<DocsChanged> events_;
};

// Polls pred every 10 ms until it holds, or returns false once the timeout has passed. pred is
// always tried at least once. This serves values such as watch_count and alive, which change
// without a sink call that wait_for could wake on.
template <class Pred>
bool eventually(Pred pred, std::chrono::seconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The id is fixed at "p1". Every DocsChanged compared below expects that project_id.
Project project_at(const std::filesystem::path& folder, std::vector<std::string> excluded = {}) {
  Project p;
  p.id = "p1";
  p.name = "Docs";
  p.folder_path = folder.string();
  p.excluded_markdown_folders = std::move(excluded);
  return p;
}

// Every batch must be non-empty and strictly ascending. adjacent_find with greater_equal stops at
// the first pair whose left path is not below its right one. For example, {"a.md", "a.md"} and
// {"b.md", "a.md"} both stop there, so duplicates and disorder both fail.
void expect_sorted_unique(const std::vector<DocsChanged>& events) {
  for (const auto& e : events) {
    EXPECT_FALSE(e.paths.empty());
    EXPECT_TRUE(std::ranges::adjacent_find(e.paths, std::greater_equal<>()) == e.paths.end())
        << "not strictly ascending: " << json(e.paths).dump();
  }
}

// ---- the change filter --------------------------------------------------

TEST(ChangeFilter, DecidesWhichPathsMatter) {
  TempTree t;
  t.file("docs/guide.md");
  t.file("notes.txt");
  t.dir("docs/new");
  t.dir("node_modules");
  t.dir("src/build");
  TempTree elsewhere;
  const auto root = t.root();
  // A second, unrelated tree listed as a root. Events reported below it must map to paths relative
  // to it, the way reports under a canonical root do.
  const auto real = elsewhere.root();  // stands for the canonical form of a linked folder
  // The exclusions are "docs/old" and "archive". The cases below show that they match whole
  // leading path components from the root: "docs/older" and "other/docs/old" still count.
  const watcher::ChangeFilter filter{"p1", {root, real}, {"docs/old", "archive"}};
  using enum FileEventKind;
  // was_folder is now a link and was_folder2 a file. The removal cases flagged as folders check
  // that what sits at the path now does not change the answer.
  t.link("was_folder", elsewhere.root());
  t.file("was_folder2");
  struct Case {
    std::filesystem::path path;
    FileEventKind kind;
    std::optional<std::string> expected;
    bool folder = false;  // the system said the entry was a folder
  };
  // The rules the table pins down: Markdown is decided by its exact ".md" suffix alone; Access and
  // Other kinds never count; node_modules, .git, src/build and the project's exclusions are
  // skipped at any depth shown; a created folder counts. A removed name without an extension, such
  // as LICENSE or .config, counts as a possibly removed folder, while old.txt does not. The root
  // itself, paths outside it and paths through ".." give nothing.
  const Case cases[] = {
      {root / "docs/guide.md", Modify, "docs/guide.md"},
      {root / "docs/gone.md", Remove, "docs/gone.md"},  // Markdown needs no look at the disk
      {root / "docs/Guide.MD", Modify, std::nullopt},   // the suffix is case-sensitive
      {root / "notes.txt", Modify, std::nullopt},
      {root / "docs/guide.md", Access, std::nullopt},
      {root / "node_modules/pkg/readme.md", Create, std::nullopt},
      {root / "a/.git/x.md", Create, std::nullopt},
      {root / "docs/old/a.md", Modify, std::nullopt},  // a project exclusion, by path
      {root / "docs/older/a.md", Modify, "docs/older/a.md"},
      {root / "other/docs/old/a.md", Modify, "other/docs/old/a.md"},
      {root / "docs/new", Create, "docs/new"},
      {root / "docs/new", Other, std::nullopt},
      {root / "node_modules", Create, std::nullopt},  // an excluded folder itself
      {root / "src/build", Create, std::nullopt},
      {root / "docs/old", Remove, std::nullopt},
      {root / "LICENSE", Remove, "LICENSE"},  // gone, no extension: a removed folder
      {root / ".config", Remove, ".config"},
      {root / "old.txt", Remove, std::nullopt},
      {root / "archive", Remove, std::nullopt},
      {root, Modify, std::nullopt},
      {root.parent_path() / "elsewhere.md", Modify, std::nullopt},
      {root / "../x.md", Modify, std::nullopt},
      {real / "docs/guide.md", Modify, "docs/guide.md"},  // reported below the canonical root
      {root / "Ä.md", Create, "Ä.md"},
      {root / "d\xff/x.md", Create, "d\xEF\xBF\xBD/x.md"},
      // A folder that left the path counts whatever is there now.
      {root / "was_folder", Remove, "was_folder", true},
      {root / "was_folder2", Remove, "was_folder2", true},
      {root / "v1.2", Remove, "v1.2", true},
      {root / "was_folder", Remove, std::nullopt, false},  // a link that went
      {root / "docs/old", Remove, std::nullopt, true},
      {root / "node_modules", Remove, std::nullopt, true},
  };
  // Each event is built as {kind, path, folder}. The streamed message names the failing case,
  // since the expectation alone would not say which row of the table broke.
  for (const auto& c : cases)
    EXPECT_EQ(watcher::relevant_path(filter, {c.kind, c.path, c.folder}), c.expected)
        << c.path << " kind " << static_cast<int>(c.kind) << (c.folder ? " folder" : "");
}

TEST(ChangeFilter, BatchIsSortedWithoutDuplicatesAndNeverEmpty) {
  TempTree t;
  const watcher::ChangeFilter filter{"p1", {t.root()}, {}};
  using enum FileEventKind;
  // a.md appears twice and notes.txt does not matter. The result keeps each path once, in byte
  // order: "a.md" < "docs/b.md" < "docs/c.md".
  const std::vector<FileEvent> batch = {{Modify, t / "docs/c.md"},
                                        {Create, t / "a.md"},
                                        {Modify, t / "notes.txt"},
                                        {Remove, t / "docs/b.md"},
                                        {Modify, t / "a.md"}};
  EXPECT_EQ(watcher::handle_batch(filter, batch),
            (DocsChanged{"p1", {"a.md", "docs/b.md", "docs/c.md"}}));
  // ordered_json keeps insertion order, so projectId always comes before paths in the dump.
  EXPECT_EQ(to_json(DocsChanged{"p1", {"a.md"}}).dump(), R"({"projectId":"p1","paths":["a.md"]})");
  // A batch with no relevant path yields nothing rather than a payload with an empty list.
  EXPECT_EQ(watcher::handle_batch(filter, {{Modify, t / "notes.txt"}}), std::nullopt);
}

TEST(ChangeFilter, RootsOfALinkedFolder) {
  TempTree t;
  t.dir("real");
  t.link("link", t / "real");
  using Roots = std::vector<std::filesystem::path>;
  // A link yields the registered path and then its canonical target. A real folder yields one
  // root, and a missing path yields itself rather than failing.
  EXPECT_EQ(watcher::watch_roots(t / "link"), (Roots{t / "link", t / "real"}));
  EXPECT_EQ(watcher::watch_roots(t / "real"), (Roots{t / "real"}));
  EXPECT_EQ(watcher::watch_roots(t / "missing"), (Roots{t / "missing"}));
}

// ---- a running watch ------------------------------------------------------

class LiveWatch : public ::testing::Test {
 protected:
  // Watches t_'s root as project p1, reporting to events_. The options pass through so that a
  // check can set watch_limit or before_read.
  void start(std::vector<std::string> excluded = {}, platform::FileEventOptions options = {}) {
    auto started =
        start_watch(project_at(t_.root(), std::move(excluded)), events_.sink(), std::move(options));
    ASSERT_TRUE(started) << started.error().error;
    watch_ = std::move(*started);
  }

  TempTree t_;
  Collector events_;  // outlives the watch that reports to it
  // Declared last, so the fixture destroys it first: the watch stops before events_ and the tree
  // it reports on go away.
  std::unique_ptr<ActiveWatch> watch_;
};

// The five writes are 30 ms apart, about 150 ms in all. Each falls within the 300 ms quiet time of
// the one before, so the path is quiet only after the last write, and exactly one batch must
// follow.
TEST_F(LiveWatch, BurstOfWritesToOneFileIsOneEvent) {
  t_.file("docs/guide.md", "v0");
  start();
  for (int i = 1; i <= 5; ++i) {
    t_.file("docs/guide.md", "v" + std::to_string(i));
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_TRUE(events_.wait_for({"docs/guide.md"}));
  std::this_thread::sleep_for(1s);  // room for a wrongly split second event
  EXPECT_EQ(events_.events(), (std::vector<DocsChanged>{{"p1", {"docs/guide.md"}}}));
}

// The linked folder points at outside. Writing there must stay unreported, because no watch is
// placed below links.
TEST_F(LiveWatch, IrrelevantChangesAreNotReportedAndSkippedFoldersNotWatched) {
  TempTree outside;
  t_.dir("docs");
  t_.dir(".github");
  t_.dir("node_modules/pkg/deep");
  t_.dir("src/build/out");
  t_.dir("archive/2019");
  t_.link("linked", outside.root());
  start({"archive"});
  // The folder, docs, .github, src: no watch below skipped folders or links.
  EXPECT_EQ(watch_->watch_count(), 4u);

  t_.file("node_modules/pkg/readme.md");
  t_.file("node_modules/pkg/deep/x.md");
  t_.file("src/build/out/x.md");
  t_.file("archive/2019/x.md");
  t_.file("docs/Guide.MD");
  t_.file("notes.txt");
  outside.file("x.md");
  // Gives the irrelevant changes time to reach the watcher before the marker. Once the marker is
  // reported, they would have shown up by then too.
  std::this_thread::sleep_for(100ms);
  t_.file(".github/marker.md");
  ASSERT_TRUE(events_.wait_for({".github/marker.md"}));
  std::this_thread::sleep_for(500ms);
  // Only the marker may appear: every earlier write was skipped, excluded, not Markdown, or made
  // outside the project.
  EXPECT_EQ(events_.reported(), (Paths{".github/marker.md"}));
}

// At the start three folders are watched: the root, docs and docs/old.
TEST_F(LiveWatch, CreatedAndRemovedFoldersAndTheRemovedFileWithoutExtension) {
  t_.file("docs/old/a.md");
  t_.file("LICENSE");
  start();
  t_.dir("docs/new");
  std::filesystem::remove_all(t_ / "docs/old");
  std::filesystem::remove(t_ / "LICENSE");
  t_.file("a.md");
  t_.file("docs/c.md");
  t_.file("docs/b.md");
  // docs/old is reported as a removed folder and LICENSE as a removed name without an extension.
  // The files are reported by plain path.
  ASSERT_TRUE(
      events_.wait_for({"docs/new", "docs/old", "LICENSE", "a.md", "docs/b.md", "docs/c.md"}))
      << json(events_.reported()).dump();
  // The writes may split into several batches; each one must still be sorted, unique and
  // non-empty.
  expect_sorted_unique(events_.events());
  // The removed folder is no longer watched; the created one is.
  EXPECT_TRUE(eventually([&] { return watch_->watch_count() == 3; }));
  t_.file("docs/new/inside.md");
  EXPECT_TRUE(events_.wait_for({"docs/new/inside.md"}));
}

// Moving a folder away takes its contents with it, so only the folder's own name is reported.
// remove_all deletes the files one by one inside a watched folder, so cleared/x.md is reported as
// well.
TEST_F(LiveWatch, FolderReplacedByALinkOrAFileIsReportedAsRemoved) {
  TempTree outside;
  outside.file("other/y.md");
  for (const char* folder : {"linked", "filed", "cleared", "v1.2"})
    t_.file(std::string(folder) + "/x.md", "under the folder");
  start();
  // Moved away and something else put in its place at once, as tools that
  // swap a tree do.
  std::filesystem::rename(t_ / "linked", outside / "linked");
  t_.link("linked", outside / "other");
  std::filesystem::rename(t_ / "filed", outside / "filed");
  t_.file("filed", "now a file");
  std::filesystem::remove_all(t_ / "cleared");
  t_.link("cleared", outside / "other");
  // A folder whose name looks like a file's.
  std::filesystem::rename(t_ / "v1.2", outside / "v1.2");
  ASSERT_TRUE(events_.wait_for({"linked", "filed", "cleared", "v1.2"}))
      << json(events_.reported()).dump();
  std::this_thread::sleep_for(300ms);
  // Removing the folder's contents reports them too; nothing else shows up.
  EXPECT_EQ(events_.reported(), (Paths{"cleared", "cleared/x.md", "filed", "linked", "v1.2"}));
}

// At start, leftover temporary files named after documents are removed when their writing process
// has ended. Names for non-Markdown files, or names whose process still runs, are left alone.
TEST_F(LiveWatch, KilledSavesLeftoversGoAtTheStartAndNoTemporaryFileIsReported) {
  using test_support::temp_name_of;
  const pid_t ended = test_support::ended_process();
  t_.file("docs/guide.md", "v1");
  const std::string stale[] = {"docs/" + temp_name_of("guide.md", ended),
                               temp_name_of("README.md", ended)};
  const std::string kept[] = {
      "docs/" + temp_name_of("notes.txt", ended),      // no save of ours writes that
      "docs/" + temp_name_of("guide.md", ::getpid()),  // its writer runs
  };
  for (const auto& rel : stale) t_.file(rel, "half");
  for (const auto& rel : kept) t_.file(rel, "half");
  start();
  // start returns only after the cleanup, so the files can be checked at once without waiting.
  for (const auto& rel : stale) EXPECT_FALSE(std::filesystem::exists(t_ / rel)) << rel;
  for (const auto& rel : kept) EXPECT_TRUE(std::filesystem::exists(t_ / rel)) << rel;

  // A save goes through a temporary file; only the document is reported.
  ASSERT_FALSE(fsutil::atomic_write(t_ / "docs/guide.md", "v2"));
  ASSERT_TRUE(events_.wait_for({"docs/guide.md"}));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events_.reported(), (Paths{"docs/guide.md"}));
}

// The registered path is the link, yet the write happens through real. The report must still be
// relative to the project, which works because watch_roots lists both forms.
TEST_F(LiveWatch, LinkedProjectFolderReportsItsChanges) {
  t_.dir("real/docs");
  t_.link("link", t_ / "real");
  auto started = start_watch(project_at(t_ / "link"), events_.sink());
  ASSERT_TRUE(started) << started.error().error;
  t_.file("real/docs/guide.md", "changed");
  EXPECT_TRUE(events_.wait_for({"docs/guide.md"}));
}

// Before the move in, two folders are watched: the root and docs.
TEST_F(LiveWatch, FolderMovedInIsReportedAndWatchedMovedOutIsDropped) {
  TempTree outside;
  outside.file("incoming/sub/x.md");
  t_.dir("docs");
  start();
  ASSERT_EQ(watch_->watch_count(), 2u);

  std::filesystem::rename(outside / "incoming", t_ / "docs/moved");
  // A folder moved in gives one event for itself. Its subfolder and file are reported too, so the
  // watcher must walk the new folder.
  ASSERT_TRUE(events_.wait_for({"docs/moved", "docs/moved/sub", "docs/moved/sub/x.md"}));
  // Four watches: the root, docs, docs/moved and its sub folder.
  EXPECT_TRUE(eventually([&] { return watch_->watch_count() == 4; }));
  t_.file("docs/moved/sub/y.md");
  ASSERT_TRUE(events_.wait_for({"docs/moved/sub/y.md"}));

  // Renamed inside the project and written at once: nothing is lost between
  // the watches of the old name and those of the new one.
  std::filesystem::rename(t_ / "docs/moved", t_ / "docs/renamed");
  t_.file("docs/renamed/sub/z.md");
  ASSERT_TRUE(events_.wait_for({"docs/renamed", "docs/renamed/sub/z.md"}));
  // A rename inside the project keeps the count at four: the new names replace the old ones rather
  // than adding to them.
  EXPECT_TRUE(eventually([&] { return watch_->watch_count() == 4; }));

  std::filesystem::rename(t_ / "docs/renamed", outside / "gone");
  // Moving the folder out drops its two watches.
  EXPECT_TRUE(eventually([&] { return watch_->watch_count() == 2; }));
  outside.file("gone/sub/late.md");
  std::this_thread::sleep_for(100ms);
  // late.md was written in the moved-out tree. The marker sets a point after which it would
  // already have been reported.
  t_.file("docs/marker.md");
  ASSERT_TRUE(events_.wait_for({"docs/marker.md"}));
  std::this_thread::sleep_for(300ms);
  for (const auto& path : events_.reported()) EXPECT_FALSE(path.ends_with("late.md")) << path;
}

TEST_F(LiveWatch, TreeMadeWithMkdirAndFilledAtOnceIsReportedCompletely) {
  start();
  // std::system runs sh, while the brace expansion needs bash, hence bash -c.
  const int rc = std::system(("cd '" + t_.root().string() +
                              "' && bash -c 'mkdir -p gen/a{0..9}/b{0..49} && "
                              "for d in gen/a*/b*; do echo x > $d/doc.md; done'")
                                 .c_str());
  ASSERT_EQ(rc, 0);
  // 1 gen + 10 a folders + 500 b folders + 500 doc.md files = 1011 paths. Every one must be
  // reported, whether or not a folder's watch was in place when its file was written.
  Paths expected{"gen"};
  for (int a = 0; a < 10; ++a) {
    const std::string top = "gen/a" + std::to_string(a);
    expected.insert(top);
    for (int b = 0; b < 50; ++b) {
      expected.insert(top + "/b" + std::to_string(b));
      expected.insert(top + "/b" + std::to_string(b) + "/doc.md");
    }
  }
  ASSERT_TRUE(events_.wait_for(expected, 60s))
      << expected.size() << " expected, " << events_.reported().size() << " reported";
  EXPECT_EQ(events_.reported(), expected);
  // The root, gen, the 10 a folders and the 500 b folders: 512 watches.
  EXPECT_EQ(watch_->watch_count(), 1u + 1 + 10 + 500);
  expect_sorted_unique(events_.events());
}

// Deep trees: the walk opens a folder relative to its parent while it can
// keep the parents open, and from the project folder below that. A leaf
// beside the way down keeps each parent open until the leaf is reached.
TEST_F(LiveWatch, DeepTreeIsWatchedDownToTheBottomAtTheStartAndWhenMadeLater) {
  constexpr int kDepth = 100;
  // Each step appends /d and creates way/../leaf, which makes both the next d and a leaf beside
  // it. A tree of depth 100 therefore holds 200 folders below top.
  const auto make = [](const std::string& top) {
    std::string way = top;
    for (int i = 0; i < kDepth; ++i) {
      way += "/d";
      std::filesystem::create_directories(std::filesystem::path(way) / ".." / "leaf");
    }
    return way;
  };
  const std::string old_bottom = make((t_ / "old").string());
  start();
  // The root, old and 2 × 100 folders below it: 202.
  EXPECT_EQ(watch_->watch_count(), 1u + 1 + 2 * kDepth);
  const std::string new_bottom = make((t_ / "new").string());
  // The root plus old and new with their 201 folders each: 1 + 2 × 201 = 403.
  EXPECT_TRUE(eventually([&] { return watch_->watch_count() == 1u + 2 * (1 + 2 * kDepth); }))
      << watch_->watch_count();
  std::string way;
  // 99 "/d" steps; the expected paths add one more /d for the bottom folder, or /leaf for the leaf
  // beside it.
  for (int i = 0; i < kDepth - 1; ++i) way += "/d";
  std::ofstream(old_bottom + "/bottom.md") << "x";
  std::ofstream(new_bottom + "/bottom.md") << "x";
  // old_bottom/../leaf is the leaf beside the deepest d, reported as "old" + 99 "/d" steps +
  // "/leaf/beside.md".
  std::ofstream(old_bottom + "/../leaf/beside.md") << "x";
  EXPECT_TRUE(events_.wait_for(
      {"old" + way + "/d/bottom.md", "new" + way + "/d/bottom.md", "old" + way + "/leaf/beside.md"}))
      << events_.reported().size() << " paths reported";
}

TEST_F(LiveWatch, QueueOverflowRescansAndReportsTheTopLevel) {
  t_.file("README.md");
  t_.file("notes.txt");
  t_.file("docs/x.txt");
  t_.file("docs/y.txt");
  t_.dir("src/lib");
  t_.dir("node_modules/pkg");
  // While paused is true, before_read blocks the watcher's reads, so the kernel queue fills and
  // overflows.
  std::atomic<bool> paused{true};
  // Its destructor clears paused even when an assertion returns early. Without it the watcher
  // thread would spin forever and the watch could never be stopped.
  struct Resume {
    std::atomic<bool>& paused;
    ~Resume() { paused = false; }
  } resume{paused};
  platform::FileEventOptions options;
  options.before_read = [&paused] {
    while (paused) std::this_thread::sleep_for(1ms);
  };
  start({}, std::move(options));

  // More distinct events than the kernel queues; none of them matters by
  // itself (they touch text files), so every report below is the rescan's.
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  // The fallback when the limit file cannot be read.
  long limit = 16384;
  limit_file >> limit;
  const std::string x = (t_ / "docs/x.txt").string(), y = (t_ / "docs/y.txt").string();
  // Alternating between two files keeps each event distinct from the one before, since inotify
  // merges identical back-to-back events. Going 100 past the limit makes the overflow certain.
  for (long i = 0; i < limit + 100; ++i)
    ASSERT_EQ(::utimensat(AT_FDCWD, (i % 2 ? x : y).c_str(), nullptr, 0), 0);
  // Made while events are being lost, so only the rescan can find it and watch it.
  t_.dir("docs/while-lost");
  paused = false;

  ASSERT_TRUE(events_.wait_for({"README.md", "docs", "src"}));
  std::this_thread::sleep_for(500ms);
  // The rescan reports the top-level entries that matter: README.md, docs and src. notes.txt is
  // not Markdown and node_modules is skipped.
  EXPECT_EQ(events_.reported(), (Paths{"README.md", "docs", "src"}));
  // Everything is watched again, the folder made while events were lost too.
  EXPECT_EQ(watch_->watch_count(), 5u);
  t_.file("docs/while-lost/after.md");
  EXPECT_TRUE(events_.wait_for({"docs/while-lost/after.md"}));
}

// The tree needs three watches (the root, a and a/b) but only two are allowed, so the start fails
// with 500 and a message naming the sysctl setting to raise.
TEST_F(LiveWatch, WatchLimitFailsTheStartNamingTheSetting) {
  t_.dir("a/b");
  platform::FileEventOptions options;
  options.watch_limit = 2;
  auto started = start_watch(project_at(t_.root()), events_.sink(), std::move(options));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().status, 500);
  EXPECT_NE(started.error().error.find("fs.inotify.max_user_watches"), std::string::npos);
  EXPECT_NE(started.error().error.find("sysctl"), std::string::npos);
}

// The root and docs take the two allowed watches, so late1 and late2 stay unwatched. Their
// creation is still reported through the root's watch.
TEST_F(LiveWatch, WatchLimitReachedLaterIsReportedOnceAndTheRestWorks) {
  t_.dir("docs");
  platform::FileEventOptions options;
  options.watch_limit = 2;
  // Captures stderr before the start, so the warning written by the watcher thread is caught.
  testing::internal::CaptureStderr();
  start({}, std::move(options));
  // The new folders cannot be watched, but their creation is seen by the
  // folder that holds them; what happens inside them later is not.
  t_.dir("late1");
  t_.dir("late2");
  t_.file("docs/guide.md");
  const bool all = events_.wait_for({"late1", "late2", "docs/guide.md"});
  EXPECT_EQ(watch_->watch_count(), 2u);
  // Stopping the watch first means no later write to stderr can race with reading the capture.
  watch_.reset();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(all) << json(events_.reported()).dump();
  const auto first = err.find("[watcher] ");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_NE(err.find("fs.inotify.max_user_watches", first), std::string::npos) << err;
  // Two folders failed to get a watch, but only one "[watcher] " line is allowed: the limit is
  // reported once.
  EXPECT_EQ(err.find("[watcher] ", first + 1), std::string::npos) << err;
}

// ---- the project folder itself replaced ---------------------------------------

// Ways in which the folder at a project's path is replaced while it is
// watched. Each leaves at the path a folder holding fresh.md and docs/, and
// answers the old folder when it still exists elsewhere.
struct RootSwap {
  // Labels the case in the trace.
  const char* name;
  const char* project;  // the registered path, below the test tree
  // Replaces the folder at the registered path and returns where the old folder now lives, or an
  // empty path when it no longer exists.
  std::function<std::filesystem::path(const TempTree&)> swap;
};

void fill_new_root(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "docs");
  std::ofstream(folder / "fresh.md") << "fresh";
}

// Covers the root removed and made again, swapped by a rename, lost along with the folder above
// it, and reached through a link that is retargeted.
const RootSwap kRootSwaps[] = {
    {"removed and made again", "proj",
     [](const TempTree& t) {
       std::filesystem::remove_all(t / "proj");
       fill_new_root(t / "proj");
       return std::filesystem::path();
     }},
    {"moved away and another moved in", "proj",
     [](const TempTree& t) {
       fill_new_root(t / "new");
       std::filesystem::rename(t / "proj", t / "proj.old");
       std::filesystem::rename(t / "new", t / "proj");
       return t / "proj.old";
     }},
    {"the folder above removed and the path made again", "outer/proj",
     [](const TempTree& t) {
       std::filesystem::remove_all(t / "outer");
       fill_new_root(t / "outer/proj");
       return std::filesystem::path();
     }},
    {"the folder above moved away and the path made again", "outer/proj",
     [](const TempTree& t) {
       std::filesystem::rename(t / "outer", t / "outer.old");
       fill_new_root(t / "outer/proj");
       return t / "outer.old/proj";
     }},
    {"a link on the way pointed at another folder", "link",
     [](const TempTree& t) {
       fill_new_root(t / "v2");
       // The new link is made under another name and renamed over the old one, so the path
       // switches to v2 in one step.
       t.link("link.new", t / "v2");
       std::filesystem::rename(t / "link.new", t / "link");
       return t / "v1";
     }},
};

TEST(ReplacedRoot, TheWatchFollowsThePathToTheNewFolder) {
  // Each case gets its own tree, collector and watch. The watch is declared after the collector,
  // so it stops first at the end of each pass.
  for (const auto& c : kRootSwaps) {
    SCOPED_TRACE(c.name);
    TempTree t;
    if (std::string_view(c.project) == "link") {
      t.file("v1/docs/before.md");
      t.link("link", t / "v1");
    } else {
      t.file(std::string(c.project) + "/docs/before.md");
    }
    Collector events;
    auto started = start_watch(project_at(t / c.project), events.sink());
    ASSERT_TRUE(started) << started.error().error;
    const auto watch = std::move(*started);
    ASSERT_TRUE(watch->alive());

    const std::filesystem::path old_root = c.swap(t);
    // The new folder's top level is reported, as after lost events.
    ASSERT_TRUE(events.wait_for({"fresh.md", "docs"})) << json(events.reported()).dump();
    // Two watches, on the new root and its docs folder.
    EXPECT_TRUE(eventually([&] { return watch->alive() && watch->watch_count() == 2; }))
        << watch->watch_count();
    t.file(std::string(c.project) + "/docs/after.md");
    ASSERT_TRUE(events.wait_for({"docs/after.md"})) << json(events.reported()).dump();
    // When the old folder survives, writes to it must go unreported. The marker written afterwards
    // sets the point after which they would have appeared.
    if (!old_root.empty()) {
      // The old folder is no longer the project.
      std::ofstream(old_root / "old-only.md") << "x";
      std::ofstream(old_root / "docs/old-only.md") << "x";
      t.file(std::string(c.project) + "/marker.md");
      ASSERT_TRUE(events.wait_for({"marker.md"}));
      std::this_thread::sleep_for(300ms);
      const Paths seen = events.reported();
      EXPECT_FALSE(seen.contains("old-only.md")) << json(seen).dump();
      EXPECT_FALSE(seen.contains("docs/old-only.md")) << json(seen).dump();
    }
  }
}

TEST(ReplacedRoot, WhileThePathLeadsNowhereNothingIsWatched) {
  TempTree t;
  t.file("proj/docs/a.md");
  Collector events;
  auto started = start_watch(project_at(t / "proj"), events.sink());
  ASSERT_TRUE(started) << started.error().error;
  const auto watch = std::move(*started);
  std::filesystem::rename(t / "proj", t / "gone");
  // What was the project's top level is reported as gone.
  ASSERT_TRUE(events.wait_for({"docs"}));
  // The path leads nowhere, so the watch is not alive and holds no watches, yet it keeps waiting
  // for the path to return.
  EXPECT_FALSE(watch->alive());
  EXPECT_TRUE(eventually([&] { return watch->watch_count() == 0; }));
  t.file("gone/docs/late.md");
  std::filesystem::rename(t / "gone", t / "proj");
  ASSERT_TRUE(events.wait_for({"docs"}));
  EXPECT_TRUE(eventually([&] { return watch->alive() && watch->watch_count() == 2; }));
  t.file("proj/docs/b.md");
  ASSERT_TRUE(events.wait_for({"docs/b.md"}));
  // late.md was written while the folder was away. The return reports only the top level again, so
  // late.md never appears.
  EXPECT_FALSE(events.reported().contains("docs/late.md"));
}

TEST(WatchState, ARepeatedRequestReplacesAWatchWhoseFolderIsGone) {
  TempTree t;
  t.dir("proj");
  Collector first, second;
  WatchState state;
  const Project project = project_at(t / "proj");
  ASSERT_TRUE(watch(state, project, first.sink()));
  std::filesystem::remove_all(t / "proj");
  // The running watch is no longer alive, so it is not kept; the fresh start fails with ENOENT as
  // a 500 error, and nothing is left watched.
  const auto again = watch(state, project, first.sink());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(),
            ApiError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
  EXPECT_EQ(watched_project_id(state), std::nullopt);

  t.dir("proj");
  // With the folder back, a new watch starts and reports to the new sink.
  ASSERT_TRUE(watch(state, project, second.sink()));
  t.file("proj/a.md");
  EXPECT_TRUE(second.wait_for({"a.md"}));
  unwatch(state);
}

TEST(WatchState, WatchingTheSameProjectAgainKeepsTheFirstWatcher) {
  TempTree t;
  Collector first, second;
  WatchState state;
  const Project project = project_at(t.root(), {"old/"});
  ASSERT_TRUE(watch(state, project, first.sink()));
  Project renamed = project;
  renamed.name = "Renamed";
  // "old/" and "old" normalise alike, so the id, the folder and the exclusions all match the
  // running watch.
  renamed.excluded_markdown_folders = {"old"};  // the same once normalised
  ASSERT_TRUE(watch(state, renamed, second.sink()));
  on_project_updated(state, renamed);
  t.file("a.md");
  ASSERT_TRUE(first.wait_for({"a.md"}));
  std::this_thread::sleep_for(300ms);
  // The second sink never receives a batch, whether from the repeated watch request or from the
  // update hook.
  EXPECT_TRUE(second.events().empty()) << "a second watcher was started";
  unwatch(state);
}

// ---- the watch state and the commands ----------------------------------------

class WatchCommands : public ::testing::Test {
 protected:
  // The project registry lives in the temporary tree, so projects created here vanish along with
  // it.
  void SetUp() override { app_ = std::make_unique<AppState>(t_ / "projects.json"); }

  // Throws rather than asserting, so that it can return the new id for use in expressions.
  std::string create(const std::string& folder) {
    auto p = projects::create_project(app_->config_path,
                                      {{"name", folder}, {"folderPath", (t_ / folder).string()}});
    if (!p) throw std::runtime_error(p.error().error);
    return p->id;
  }

  Reply run(std::string_view name, const json& args) {
    // Runs a command with the fixture's own states, so the command's effects show up in watch_.
    CommandContext ctx{*app_, watch_, previews_, update_, nullptr};
    return run_command(*find_command(name), args, ctx);
  }

  // Null when nothing is watched.
  const ActiveWatch* active() { return watch_.active.lock()->get(); }

  TempTree t_;
  std::unique_ptr<AppState> app_;
  WatchState watch_;
  PreviewState previews_;
  UpdateState update_;
};

TEST_F(WatchCommands, WatchKeepsRestartsAndStops) {
  t_.dir("one/docs");
  t_.dir("two");
  const auto one = create("one");
  const auto two = create("two");

  EXPECT_EQ(run("watch_project", {{"projectId", one}}).body, "null");
  EXPECT_EQ(watched_project_id(watch_), one);
  // The root and one/docs.
  EXPECT_EQ(active()->watch_count(), 2u);

  // New exclusions restart the watch: docs is no longer watched.
  ASSERT_EQ(
      run("update_project", {{"id", one}, {"input", {{"excludedMarkdownFolders", {"docs"}}}}}).kind,
      Reply::Kind::Ok);
  ASSERT_NE(active(), nullptr);
  EXPECT_EQ(active()->excluded_folders, std::vector<std::string>{"docs"});
  // With docs excluded, only the root is watched.
  EXPECT_EQ(active()->watch_count(), 1u);

  // Changes to another project leave the watch alone.
  ASSERT_EQ(run("update_project", {{"id", two}, {"input", {{"enabled", false}}}}).kind,
            Reply::Kind::Ok);
  EXPECT_EQ(watched_project_id(watch_), one);

  ASSERT_EQ(run("update_project", {{"id", one}, {"input", {{"enabled", false}}}}).kind,
            Reply::Kind::Ok);
  EXPECT_EQ(watched_project_id(watch_), std::nullopt);

  ASSERT_EQ(run("update_project", {{"id", one}, {"input", {{"enabled", true}}}}).kind,
            Reply::Kind::Ok);
  // Without a projectId the command watches the first enabled project; two is disabled at this
  // point, so it picks one.
  EXPECT_EQ(run("watch_project", json::object()).body, "null");  // the first enabled project
  EXPECT_EQ(watched_project_id(watch_), one);
  ASSERT_EQ(run("delete_project", {{"id", one}}).kind, Reply::Kind::Ok);
  EXPECT_EQ(watched_project_id(watch_), std::nullopt);

  // An unknown id fails with 404 and a disabled project with 400, both in the error envelope.
  EXPECT_EQ(run("watch_project", {{"projectId", "nope"}}).body,
            R"({"error":"Project not found: nope","status":404})");
  EXPECT_EQ(run("watch_project", {{"projectId", two}}).body,
            R"({"error":"Project is disabled: )" + two + R"(","status":400})");
}

TEST_F(WatchCommands, RemovedProjectFolderFailsWith500AndLeavesNothingWatched) {
  t_.dir("one");
  t_.dir("two");
  const auto one = create("one");
  const auto two = create("two");
  ASSERT_EQ(run("watch_project", {{"projectId", one}}).body, "null");
  // two's folder is gone, so starting its watch fails. Because a failure leaves nothing watched,
  // one's watch is gone too.
  std::filesystem::remove(t_ / "two");
  const Reply reply = run("watch_project", {{"projectId", two}});
  ASSERT_EQ(reply.kind, Reply::Kind::Error);
  const auto envelope = json::parse(reply.body);
  EXPECT_EQ(envelope["status"], 500);
  EXPECT_EQ(envelope["error"],
            ApiError::io(std::make_error_code(std::errc::no_such_file_or_directory)).error);
  EXPECT_EQ(watched_project_id(watch_), std::nullopt);
}

TEST_F(WatchCommands, PoisonedLockRefusesWatchingAndIsLeftAlone) {
  t_.dir("one");
  const auto one = create("one");
  ASSERT_EQ(run("watch_project", {{"projectId", one}}).body, "null");
  // Throwing while the guard is held leaves watch_.active poisoned.
  try {
    auto guard = watch_.active.lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  // A poisoned lock refuses to start a watch with 500, and watched_project_id reports none.
  EXPECT_EQ(run("watch_project", {{"projectId", one}}).body,
            R"({"error":"Watcher lock poisoned","status":500})");
  EXPECT_EQ(watched_project_id(watch_), std::nullopt);
  EXPECT_EQ(run("unwatch_project", json::object()).body, "null");
  ASSERT_EQ(run("delete_project", {{"id", one}}).kind, Reply::Kind::Ok);
  // Neither unwatch nor delete_project may stop the watch held behind the poisoned lock, so it is
  // still in place.
  EXPECT_NE(active(), nullptr) << "nothing may stop a watch behind a poisoned lock";
}

}  // namespace
}  // namespace scrivlet
