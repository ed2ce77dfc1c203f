/*
 * Tests open_beneath, open_for_reading and atomic_write_at against a temporary project tree and a
 * second temporary tree that stands outside it. BeneathTest's SetUp fills the project with links
 * of each kind, absolute and relative, staying inside or leading out, then opens the root
 * descriptor that every call takes as its anchor. Paths that stay inside must open and read "A",
 * paths that leave must fail with an escape error, and a write through a link must replace the
 * real file in its own folder.
 */
#include "safe_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_tree.h"

namespace scrivlet::safe_open {
namespace {

using test_support::TempTree;

class BeneathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.file("docs/a.md", "A");
    outside.file("secret", "SECRET");
    tree.link("abs_in", tree / "docs/a.md");
    tree.link("rel_in", "docs/a.md");
    tree.link("docs/up_in", "../docs/a.md");
    // Leaves the root by name and comes back into it.
    tree.link("round_trip", "../" + tree.root().filename().string() + "/docs/a.md");
    tree.link("dir_in", tree / "docs");
    // "self" names the root by absolute path, so "self/docs/a.md" leaves by name and lands back
    // inside.
    tree.link("self", tree.root());
    tree.link("abs_out", outside / "secret");
    tree.link("rel_out", "../" + outside.root().filename().string() + "/secret");
    tree.link("dir_out", outside.root());
    // Reaches the outside file through procfs's root link rather than through a plain path, and
    // must be refused like the other ways out.
    tree.link("proc", "/proc/self/root" + (outside / "secret").string());
    // ASSERT in SetUp stops the test before its body when the anchor cannot be opened.
    auto fd = open_root(tree.root());
    ASSERT_TRUE(fd.has_value());
    root = std::move(*fd);
  }
  TempTree tree, outside;
  Fd root;
};

TEST_F(BeneathTest, LinksThatStayInsideOpenOthersAreEscapes) {
  // Besides each inside link, this list has a spelling with "./" and a doubled slash; every entry
  // must open and read "A".
  for (const auto* rel : {"docs/a.md", "./docs//a.md", "abs_in", "rel_in", "docs/up_in",
                          "round_trip", "dir_in/a.md", "self/docs/a.md"}) {
    auto fd = open_beneath(root.get(), rel, O_RDONLY);
    ASSERT_TRUE(fd.has_value()) << rel << ": " << fd.error().message();
    EXPECT_EQ(read_all(fd->get()), "A") << rel;
  }
  // `up` leaves through the root's parent; it is also tried after a step into docs, so ".." is
  // refused even after entering a subfolder.
  const std::string up = "../" + outside.root().filename().string() + "/secret";
  for (const std::string& rel :
       {up, "docs/../" + up, std::string("/etc/passwd"), std::string("abs_out"),
        std::string("rel_out"), std::string("dir_out/secret"), std::string("proc")}) {
    auto fd = open_beneath(root.get(), rel, O_RDONLY);
    ASSERT_FALSE(fd.has_value()) << rel;
    EXPECT_TRUE(is_escape(fd.error())) << rel << ": " << fd.error().message();
  }
  // The explicit length of 11 keeps the NUL and the "x" after it in the view; the header says this
  // fails with ENOENT, which is_missing accepts.
  const auto nul = open_beneath(root.get(), std::string_view("docs/a.md\0x", 11), O_RDONLY);
  ASSERT_FALSE(nul.has_value());
  EXPECT_TRUE(is_missing(nul.error()));
}

TEST_F(BeneathTest, OpenForReadingTellsMissingFromNotAFile) {
  ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
  const Lookup fifo = open_for_reading(root.get(), "fifo");  // must not block
  ASSERT_TRUE(fifo.found);
  EXPECT_TRUE(S_ISFIFO(fifo.st.st_mode));
  const Lookup dir = open_for_reading(root.get(), "docs");
  ASSERT_TRUE(dir.found);
  EXPECT_TRUE(S_ISDIR(dir.st.st_mode));
  const Lookup self = open_for_reading(root.get(), "self");  // the root, by an absolute link
  ASSERT_TRUE(self.found);
  EXPECT_TRUE(S_ISDIR(self.st.st_mode));
  const Lookup none = open_for_reading(root.get(), "none");
  EXPECT_FALSE(none.found);
  EXPECT_TRUE(is_missing(none.error));
  // An escape found by open_for_reading comes back in Lookup::error, not as a failed call.
  EXPECT_TRUE(is_escape(open_for_reading(root.get(), "abs_out").error));
}

TEST_F(BeneathTest, AtomicWriteReplacesTheRealFileInItsOwnFolder) {
  // Unusual permission bits make it visible at the check below that the replacement carried them
  // over.
  ASSERT_EQ(::chmod((tree / "docs/a.md").c_str(), 0640), 0);
  // A path-only descriptor reached through the absolute link; atomic_write_at accepts any kind of
  // descriptor.
  auto target = open_beneath(root.get(), "abs_in", O_PATH);
  ASSERT_TRUE(target.has_value());
  // A default error_code converts to false, so EXPECT_FALSE means the write succeeded.
  EXPECT_FALSE(atomic_write_at(root.get(), target->get(), "new"));
  EXPECT_EQ(tree.read("docs/a.md"), "new");
  // Still a link: the write went through it to docs/a.md instead of replacing it.
  EXPECT_TRUE(std::filesystem::is_symlink(tree / "abs_in"));
  struct stat st {};
  ASSERT_EQ(::stat((tree / "docs/a.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Exactly two entries means that no temporary sibling was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree / "docs"), {}),
            2);  // a.md, up_in

  // The file went away after it was looked up: nothing is created in its place.
  auto gone = open_beneath(root.get(), "docs/a.md", O_PATH);
  ASSERT_TRUE(gone.has_value());
  std::filesystem::remove(tree / "docs/a.md");
  // The descriptor still refers to the removed file, and the write answers ENOENT instead of
  // recreating the name.
  EXPECT_EQ(atomic_write_at(root.get(), gone->get(), "x"), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(tree / "docs/a.md"));
  // Only up_in remains: neither a new a.md nor a temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree / "docs"), {}), 1);
}

}  // namespace
}  // namespace scrivlet::safe_open
