/*
 * Tests the helpers of fsutil: lexical path normalisation, parsing of temporary names, and atomic
 * replacement of files. The AtomicWrite fixture gives each test a fresh folder under /tmp and
 * removes it afterwards. Its helpers read and write whole files, read permission bits and list the
 * ".tmp" files left in a folder. The tests check content, mode, owner, extended attributes, the
 * temporary file's name and the removal of stale ones. Some tests change what they check, or skip,
 * depending on root and on support for user attributes.
 */
#include "fsutil.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "test_tree.h"

namespace scrivlet::fsutil {
namespace {
namespace fs = std::filesystem;

TEST(NormalizePath, FoldsComponentsLexically) {
  // Each case is traced through normalize_path; in "a/../../b", for example, ".." pops "a", the
  // second ".." finds nothing to pop and is dropped, and the answer is "b".
  const std::pair<std::string, std::string> cases[] = {
      {"/a/./b/", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/..", "/"},
      {"a/../../b", "b"},
      {"", ""},
      {"../a", "a"},
      {"/a/../../b", "/b"},
      {"//a///b//", "/a/b"},
      {"/", "/"},
      {".", ""},
      {"a/b/..", "a"},
      {"/a/b/../../..", "/"},
      {"/a/.../b", "/a/.../b"},  // only "." and ".." are special
      {"./a/./", "a"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(normalize_path(in).string(), want) << "input: " << in;
  }
}

TEST(NormalizePath, DoesNotFollowSymbolicLinks) {
  // /link/.. is "/" textually even when /link points deep into the tree.
  EXPECT_EQ(normalize_path("/proc/self/..").string(), "/proc");
}

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/fsutil_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void spit(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  // Only names ending in ".tmp", the suffix temp_name gives, are collected; an empty answer shows
  // the temporary file was renamed or unlinked.
  std::vector<std::string> leftovers(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().extension() == ".tmp") names.push_back(e.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
};

TEST_F(AtomicWrite, CreatesMissingFolderChain) {
  const fs::path target = dir_ / "a" / "b" / "c" / "file.json";
  // An error_code converts to true when it holds an error, so ASSERT_FALSE means success.
  ASSERT_FALSE(atomic_write(target, "hello"));
  EXPECT_EQ(slurp(target), "hello");
  EXPECT_TRUE(leftovers(target.parent_path()).empty());
}

TEST_F(AtomicWrite, ReplacesContentAndKeepsMode) {
  const fs::path target = dir_ / "secret.md";
  // The old content is longer than the new, so a leftover tail would show if the file were
  // rewritten in place rather than replaced.
  spit(target, "old content that is longer than the new one");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_FALSE(atomic_write(target, "new"));
  EXPECT_EQ(slurp(target), "new");
  // The fresh file is created with 0666 less the umask; carry_over's fchmod brings it back to
  // 0600.
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(AtomicWrite, NewFileGetsDefaultModeLessMask) {
  // With no old file there is no fchmod: 0666 less the mask 027 gives 0640. The umask is
  // process-wide, so it is restored right after the call.
  const mode_t old = ::umask(027);
  const auto ec = atomic_write(dir_ / "fresh.md", "x");
  ::umask(old);
  ASSERT_FALSE(ec);
  EXPECT_EQ(mode_of(dir_ / "fresh.md"), 0640u);
}

TEST_F(AtomicWrite, ZeroBytesGiveEmptyFile) {
  spit(dir_ / "f", "something");
  ASSERT_FALSE(atomic_write(dir_ / "f", ""));
  EXPECT_TRUE(fs::exists(dir_ / "f"));
  EXPECT_EQ(fs::file_size(dir_ / "f"), 0u);
}

TEST_F(AtomicWrite, WritesThroughSymbolicLink) {
  fs::create_directory(dir_ / "real");
  spit(dir_ / "real" / "doc.md", "old");
  fs::create_symlink("real/doc.md", dir_ / "link.md");
  // canonical resolves the link, so the temporary file and the rename both happen in "real", and
  // the link itself is left as it was.
  ASSERT_FALSE(atomic_write(dir_ / "link.md", "new"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.md"));
  EXPECT_EQ(fs::read_symlink(dir_ / "link.md"), "real/doc.md");
  EXPECT_EQ(slurp(dir_ / "real" / "doc.md"), "new");
  // The temporary file lived beside the real file, and is gone.
  EXPECT_TRUE(leftovers(dir_ / "real").empty());
  EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(AtomicWrite, RelativeTargetWithoutFolderUsesCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  // The target has no parent path, so the folder becomes "." and resolves against the current
  // folder.
  const auto ec = atomic_write("plain.txt", "abc");
  fs::current_path(before);
  ASSERT_FALSE(ec);
  EXPECT_EQ(slurp(dir_ / "plain.txt"), "abc");
}

TEST_F(AtomicWrite, FailuresReturnTheErrorAndLeaveNothingBehind) {
  // Rename over a non-empty folder fails after the temporary file was written.
  fs::create_directories(dir_ / "taken" / "inside");
  // A folder that is really a file cannot be created.
  spit(dir_ / "plainfile", "keep");
  // A link loop fails canonicalisation for a reason other than absence.
  fs::create_symlink("loop2", dir_ / "loop1");
  fs::create_symlink("loop1", dir_ / "loop2");

  const struct {
    fs::path target;
    std::errc want;
  } cases[] = {
      {dir_ / "taken", std::errc::is_a_directory},
      {dir_ / "plainfile" / "sub" / "x.md", std::errc::not_a_directory},
      {dir_ / "loop1", std::errc::too_many_symbolic_link_levels},
  };
  for (const auto& c : cases) {
    const auto ec = atomic_write(c.target, "data");
    EXPECT_EQ(ec, c.want) << c.target << ": " << ec.message();
  }
  // The targets are unchanged and the one temporary file that was written was unlinked by the
  // failure path.
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inside"));
  EXPECT_EQ(slurp(dir_ / "plainfile"), "keep");
  EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(AtomicWrite, TemporaryFileIsAHiddenSiblingNamedAfterTheTarget) {
  // Non-blocking, so the read below returns the queued events at once instead of waiting.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(::inotify_add_watch(fd, dir_.c_str(), IN_CREATE), 0);
  // Invalid UTF-8 in the target's name becomes U+FFFD in the temporary name.
  const std::string name =
      "r\xff"
      "e.json";
  ASSERT_FALSE(atomic_write(dir_ / name, "{}"));

  std::vector<std::string> created;
  // Aligned so each event can be read in place; every event is its header followed by ev->len
  // bytes of name.
  alignas(struct inotify_event) char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  for (ssize_t off = 0; off < n;) {
    const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
    if (ev->len > 0) created.emplace_back(ev->name);
    off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
  }
  // The rename shows up as a move, so the only creation is the temporary file.
  ASSERT_EQ(created.size(), 1u);
  std::string nanos;
  // "\xEF\xBF\xBD" is the UTF-8 encoding of U+FFFD, what utf8::lossy puts in place of the invalid
  // byte.
  const std::string pattern =
      "\\.r\xEF\xBF\xBD"
      "e\\.json\\." +
      std::to_string(::getpid()) + "\\.([0-9]+)\\.tmp";
  ASSERT_TRUE(RE2::FullMatch(created[0], pattern, &nanos)) << created[0];
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const long long stamp = std::stoll(nanos);
  // The stamp comes from the system clock, so it lies within the minute before this check.
  EXPECT_LE(stamp, now);
  EXPECT_GT(stamp, now - 60'000'000'000LL);
  EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(AtomicWrite, ReplacementKeepsOwnerAndAttributesAndNeedsWriteAccess) {
  const fs::path target = dir_ / "shared.json";
  spit(target, "before");
  // Mode 0604 gives others read access only, which is what refuses nobody below.
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  if (::setxattr(target.c_str(), "user.origin", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no user attributes on " << dir_ << ": " << std::strerror(errno);
  if (::geteuid() != 0) {
    // Without root no other owner can be kept, but write access still counts.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    EXPECT_EQ(atomic_write(target, "after"), std::errc::permission_denied);
    EXPECT_EQ(slurp(target), "before");
    GTEST_SKIP() << "keeping another user's ownership needs root; running as uid " << ::geteuid();
  }
  // The folder lets anyone replace root's file; the file does not.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  // The folder lets nobody create and rename, but check_writable asks the file itself and refuses.
  // Messages are compared, as as_nobody hands back a string.
  EXPECT_EQ(test_support::as_nobody([&] { return atomic_write(target, "by nobody").message(); }),
            std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(slurp(target), "before");

  // Root replacing another user's file leaves it theirs.
  const auto [uid, gid] = test_support::nobody();
  ASSERT_EQ(::chown(target.c_str(), uid, gid), 0);
  // As root, carry_over gives the fresh file nobody's owner and group, copies user.origin and
  // restores 0604 last.
  ASSERT_FALSE(atomic_write(target, "after"));
  EXPECT_EQ(slurp(target), "after");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // Zeroed, so the 4-byte value read back ends in a NUL for EXPECT_STREQ.
  char value[16] = {};
  EXPECT_EQ(::getxattr(target.c_str(), "user.origin", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(AtomicWrite, RemovesWhatKilledWritersOfItsTargetLeft) {
  using test_support::temp_name_of;
  const pid_t ended = test_support::ended_process();
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {temp_name_of("doc.md", ended), true},
      {temp_name_of("doc.md", ::getpid()), false},                  // its writer is this process
      {temp_name_of("doc.md", 1), false},                           // its writer still runs
      {temp_name_of("doc.md", ended, std::to_string(now)), false},  // too new to be sure
      {temp_name_of("other.md", ended), false},                     // another file's
      {temp_name_of("doc.md", ended).substr(1), false},             // not hidden: not ours
      {".doc.md.x" + std::to_string(ended) + ".1600000000000000000.tmp", false},
      {".doc.md." + std::to_string(ended) + ".1600000000000000000.temp", false},
  };
  for (const auto& c : cases) spit(dir_ / c.name, "left");
  // A directory with a stale name survives because only regular files are unlinked.
  fs::create_directories(dir_ / temp_name_of("doc.md", ended, "1600000000000000001"));
  ASSERT_FALSE(atomic_write(dir_ / "doc.md", "saved"));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir_ / temp_name_of("doc.md", ended, "1600000000000000001")));
  EXPECT_EQ(slurp(dir_ / "doc.md"), "saved");
}

TEST(TempName, ParsesOnlyTheWritersForm) {
  // ".a.b.1.2.tmp" loses ".tmp"; the last two dots mark "2" and "1", and what lies between the
  // leading dot and the pid's dot, "a.b", is the target. In "..1.2.tmp" the pid's dot is at index
  // 1, below 2, so there is no target; "-", an empty stamp or a number too large for its type fail
  // the digit check.
  const struct {
    std::string_view name;
    std::optional<std::tuple<std::string_view, long long, std::uint64_t>> want;
  } cases[] = {
      {".projects.json.4711.1714555800123456789.tmp",
       std::tuple{"projects.json", 4711, 1714555800123456789ULL}},
      {".a.b.1.2.tmp", std::tuple{"a.b", 1, 2}},
      {"..1.2.tmp", std::nullopt},  // no target name
      {".x.1.2.TMP", std::nullopt},
      {".x.-1.2.tmp", std::nullopt},
      {".x.1..tmp", std::nullopt},
      {".x.1.99999999999999999999.tmp", std::nullopt},  // more than fits
      {".x.9999999999999999999.1.tmp", std::nullopt},  // a pid past what fits
      {".tmp", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_temp_name(c.name);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(std::tuple(got->target, got->pid, got->nanos), *c.want) << c.name;
    }
  }
  // A name from temp_name parses back to this process's pid.
  EXPECT_EQ(parse_temp_name(temp_name("guide.md"))->pid, ::getpid());
}

TEST_F(AtomicWrite, ConcurrentWritersNeverExposeAPartialFile) {
  const fs::path target = dir_ / "shared.json";
  std::vector<std::string> versions;
  // Four versions of 256 KiB, each one letter repeated, so any mix or truncation matches none of
  // them.
  for (char c : std::string("abcd")) versions.push_back(std::string(256 * 1024, c));
  ASSERT_FALSE(atomic_write(target, versions[0]));

  std::atomic<bool> stop{false};
  std::atomic<int> bad_reads{0}, reads{0};
  std::thread reader([&] {
    while (!stop) {
      const std::string seen = slurp(target);
      ++reads;
      bool known = false;
      for (const auto& v : versions) known = known || seen == v;
      if (!known) ++bad_reads;
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (std::size_t w = 0; w < versions.size(); ++w) {
    // Writers in one process get distinct temporary names from unique_nanos, and
    // remove_stale_temps skips this process's pid, so no writer deletes another's file.
    writers.emplace_back([&, w] {
      for (int k = 0; k < 25; ++k) {
        if (atomic_write(target, versions[w])) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads";
  // At least one read must have happened for zero bad reads to mean anything.
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(leftovers(dir_).empty());
}

}  // namespace
}  // namespace scrivlet::fsutil
