/*
 * Tests launch against a temporary tree that holds a repository with top-level and nested Markdown
 * files, a text file, an upper-case .MD file, an empty folder and a symbolic link to the
 * repository. The fixture classifies arguments relative to the tree's root and reads back the
 * registry stored under data/, so each test can check what open_targets wrote. The cases cover
 * classification and its error lines, registration across repeated and differently spelled starts,
 * documents inside registered folders, a corrupt registry, route encoding and instance names.
 */
#include "launch.h"

#include <gtest/gtest.h>

#include "projects.h"
#include "test_tree.h"

namespace scrivlet::launch {
namespace {

namespace fs = std::filesystem;
using test_support::TempTree;

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.file("repo/README.md", "# Repo\n");
    // Sits two folders below repo and has spaces in its name. classify puts it in docs/guide, yet
    // open_targets must still map it into repo's project.
    tree.file("repo/docs/guide/intro to it.md", "# Intro\n");
    tree.file("repo/notes.txt", "text");
    tree.file("repo/UPPER.MD", "# not ours\n");
    tree.dir("other");
    // Gives a second spelling of repo that must resolve to the same folder and project.
    tree.link("repo-link", tree / "repo");
  }
  // The file does not exist until the first open_targets call creates it.
  fs::path registry() const { return tree / "data/projects.json"; }
  std::vector<Project> registered() const {
    auto r = projects::read_registry(registry());
    EXPECT_TRUE(r.has_value());
    return r ? r->projects : std::vector<Project>{};
  }
  Target target(const std::string& arg) const {
    auto t = classify(arg, tree.root());
    EXPECT_TRUE(t.has_value()) << t.error();
    // Records the failure but returns an empty Target, so one bad fixture path fails the test
    // without stopping it.
    return t.value_or(Target{});
  }
  TempTree tree;
};

TEST_F(LaunchTest, ClassifiesEachKindOfPath) {
  const fs::path repo = tree / "repo";
  struct Case {
    std::string arg;
    Target expected;
  } cases[] = {
      {"repo", {repo, {}}},
      {"repo/", {repo, {}}},
      {"./other/../repo", {repo, {}}},
      {(tree / "repo").string(), {repo, {}}},
      {"repo-link", {repo, {}}},
      {"repo/README.md", {repo, repo / "README.md"}},
      {"repo/docs/guide/intro to it.md", {repo / "docs/guide", repo / "docs/guide/intro to it.md"}},
      {"repo-link/README.md", {repo, repo / "README.md"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto got = classify(c.arg, tree.root());
    ASSERT_TRUE(got.has_value()) << got.error();
    // Target's defaulted == checks both folder and document, so a trailing slash or a link must
    // resolve to exactly the same path.
    EXPECT_EQ(*got, c.expected);
  }
}

TEST_F(LaunchTest, RefusesWhatIsNeitherAFolderNorAMarkdownFile) {
  struct Case {
    std::string arg, error;
  } cases[] = {
      {"missing", "missing: no such file or folder"},
      {"repo/missing.md", "repo/missing.md: no such file or folder"},
      {"repo/notes.txt", "repo/notes.txt: not a folder or a Markdown (.md) file"},
      // Discovery lists only ".md", so the command line opens only those.
      {"repo/UPPER.MD", "repo/UPPER.MD: not a folder or a Markdown (.md) file"},
      {"/dev/null", "/dev/null: not a folder or a Markdown (.md) file"},
      {"", "an empty path is neither a folder nor a Markdown file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto got = classify(c.arg, tree.root());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
  // One wrong path among good ones: nothing to register at all.
  auto all = classify_all({"repo", "missing", "other"}, tree.root());
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error(), "missing: no such file or folder");
}

TEST_F(LaunchTest, RegistersNewFoldersOnceAndOpensTheLast) {
  // Both folders are new, so both are registered in argument order, and the answer is the last
  // one, "other", with no document.
  auto first = open_targets(registry(), {target("repo"), target("other")});
  ASSERT_TRUE(first.has_value()) << first.error().error;
  auto list = registered();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "repo");
  EXPECT_EQ(list[0].folder_path, (tree / "repo").string());
  EXPECT_EQ(list[1].name, "other");
  EXPECT_EQ(*first, (Opened{list[1].id, ""}));

  // Again, by another spelling of the same folders: nothing new.
  auto again = open_targets(registry(), {target("other/"), target("repo-link")});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, (Opened{list[0].id, ""}));
  EXPECT_EQ(registered().size(), 2u);
}

TEST_F(LaunchTest, OpensADocumentInTheProjectAroundIt) {
  ASSERT_TRUE(open_targets(registry(), {target("repo")}).has_value());
  const std::string repo_id = registered()[0].id;
  // Deep inside a registered folder: that project, with the path from its root.
  auto deep = open_targets(registry(), {target("repo/docs/guide/intro to it.md")});
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(*deep, (Opened{repo_id, "docs/guide/intro to it.md"}));
  EXPECT_EQ(registered().size(), 1u);

  // Outside every project: its folder becomes one.
  tree.file("loose/page.md", "# Page\n");
  auto loose = open_targets(registry(), {target("loose/page.md")});
  ASSERT_TRUE(loose.has_value());
  auto list = registered();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].name, "loose");
  EXPECT_EQ(*loose, (Opened{list[1].id, "page.md"}));
}

TEST_F(LaunchTest, AnUnreadableRegistryIsReportedAndKept) {
  const std::string broken = "{ not json";
  tree.file("data/projects.json", broken);
  auto opened = open_targets(registry(), {target("repo")});
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().status, 500);
  // The failed read leaves the broken file exactly as it was instead of replacing it with a fresh
  // registry.
  EXPECT_EQ(tree.read("data/projects.json"), broken);
}

TEST(PageRoute, EncodesEachSegmentAsThePageDoes) {
  struct Case {
    Opened opened;
    std::string route;
  } cases[] = {
      {{"p1", ""}, "/docs?project=p1"},
      {{"p1", "README.md"}, "/docs/README.md?project=p1"},
      {{"p1", "docs/a b/#1?.md"}, "/docs/docs/a%20b/%231%3F.md?project=p1"},
      {{"p1", "ü/(x)'.md"}, "/docs/%C3%BC/(x)'.md?project=p1"},
      {{"a&b", ""}, "/docs?project=a%26b"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_route(c.opened), c.route) << c.opened.document;
}

TEST(InstanceId, OnlyTheUsersRegistryAnswersOnTheAppId) {
  const std::string app = "dev.scrivlet.Scrivlet";
  const fs::path user = "/home/u/.local/share/dev.scrivlet.Scrivlet/projects.json";
  EXPECT_EQ(instance_id(app, user, user), app);
  // The "./" spelling resolves to the default registry, so it keeps the plain app id.
  EXPECT_EQ(instance_id(app, "/home/u/.local/share/./dev.scrivlet.Scrivlet/projects.json", user),
            app);

  const std::string a = instance_id(app, "/tmp/e2e-1/projects.json", user);
  const std::string b = instance_id(app, "/tmp/e2e-2/projects.json", user);
  EXPECT_NE(a, app);
  EXPECT_NE(a, b);
  // The hash depends only on the path, so a later start on the same registry reaches the same
  // window.
  EXPECT_EQ(a, instance_id(app, "/tmp/e2e-1/projects.json", user));
  // A valid application id: dot-separated elements that start with a letter.
  for (const auto& id : {a, b}) {
    EXPECT_TRUE(id.starts_with(app + ".R")) << id;
    // 2 counts ".R", and 16 counts the zero-padded hex digits.
    EXPECT_EQ(id.size(), app.size() + 2 + 16) << id;
  }
}

}  // namespace
}  // namespace scrivlet::launch
