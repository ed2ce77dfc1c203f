/*
 * Tests `save_html_from` with a fake shell: `save_answer` plays the dialog's answer, and `saw`
 * records the dialog calls. Bodies come from `piecewise_body`, which hands out a text in pieces of
 * a given size, counts its reads in a shared int, and takes a further argument that makes it fail
 * partway. Each test gets its own temporary folder, removed on teardown, and every case checks
 * that folder for files a write left behind.
 */
#include "export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/fake_shell.h"

namespace scrivlet {
namespace {

namespace fs = std::filesystem;

class SaveUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id and test name, so parallel runs and separate tests never
    // share it.
    dir_ = fs::temp_directory_path() /
           ("scrivlet-export-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // What the folder holds besides `keep`: leftovers of a write.
  std::vector<std::string> others(const std::string& keep) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != keep) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
  platform::FakeShell shell_;
};

// A text whose every byte depends on its place, so a piece out of order shows.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  // Each byte depends on its position: i=0 gives 'a', i=1 gives 'h', and i=4096 gives 28673 % 26 =
  // 21, so 'v'. A piece written twice or out of order changes the file.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

TEST_F(SaveUploadTest, WritesTheWholeBodyWhereTheDialogAnswered) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t piece;
  } cases[] = {
      {"an empty document", 0, 1 << 20},
      {"a body in pieces smaller than the host's reads", 300'001, 4093},
      // More than one of the host's reads of the body, each filled whole.
      {"a body of several full reads", (5 << 20) / 2 + 17, std::size_t(-1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / "out.html";
    shell_.save_answer = target.string();
    // Reset each case, so only this case's dialog call is recorded.
    shell_.saw.clear();
    const std::string html = pattern(c.size);
    auto reads = std::make_shared<int>(0);
    auto saved = export_html::save_html_from(&shell_, "guide.html",
                                             platform::piecewise_body(html, c.piece, reads));
    ASSERT_TRUE(saved.has_value()) << saved.error().error;
    EXPECT_EQ((*saved)["path"], target.string());
    EXPECT_EQ(read(target), html);
    // The atomic write leaves no temporary file beside the target.
    EXPECT_EQ(others("out.html"), std::vector<std::string>{});
    EXPECT_EQ(shell_.saw, std::vector<std::string>{"save|Save HTML export|guide.html"});
  }
}

TEST_F(SaveUploadTest, ABodyThatFailsLeavesTheOldFileAndNoTrace) {
  const fs::path target = dir_ / "out.html";
  std::ofstream(target) << "old export";
  shell_.save_answer = target.string();
  auto reads = std::make_shared<int>(0);
  auto saved = export_html::save_html_from(
      &shell_, "guide.html", platform::piecewise_body(pattern(3 << 20), 1 << 20, reads, 2 << 20));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().status, 500);
  EXPECT_EQ(saved.error().error, "The document could not be received: connection reset");
  // The earlier export survives whole, and the failure's text comes from the body reader.
  EXPECT_EQ(read(target), "old export");
  EXPECT_EQ(others("out.html"), std::vector<std::string>{});
}

TEST_F(SaveUploadTest, WritesNothingWithoutALocalPathFromTheDialog) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::string path_or_error;
  } cases[] = {
      {"cancelled", std::nullopt, "null"},
      {"a location that is not a local file", "https://example.com/out.html",
       "The chosen location is not a local file: https://example.com/out.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell_.save_answer = c.answer;
    auto reads = std::make_shared<int>(0);
    // The page names only the suggestion; the file goes where the dialog says.
    auto saved = export_html::save_html_from(&shell_, "../../escape.html",
                                             platform::piecewise_body("<p>x</p>", 1 << 20, reads));
    if (saved) {
      // A cancelled dialog dumps as JSON null; a non-file URL is refused with its text.
      EXPECT_EQ((*saved)["path"].dump(), c.path_or_error);
    } else {
      EXPECT_EQ(saved.error().error, c.path_or_error);
    }
    EXPECT_EQ(*reads, 0) << "the body is read only for a file to write";
    // An empty `keep` lists every entry, so the folder must stay empty.
    EXPECT_EQ(others(""), std::vector<std::string>{});
  }
}

TEST(SaveUpload, NeedsAWindow) {
  auto reads = std::make_shared<int>(0);
  // Without a shell the call fails before any dialog opens or any body is read.
  auto saved =
      export_html::save_html_from(nullptr, "a.html", platform::piecewise_body("x", 1, reads));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().error, "No application window is available");
}

}  // namespace
}  // namespace scrivlet
