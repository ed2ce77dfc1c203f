/*
 * Tests for the project-asset services: MIME lookup, Base64 and percent decoding as pure
 * functions, and serve_asset against real temporary folders and a registry file. The fixture
 * builds two projects and an outside folder holding a secret file and the registry, with symbolic
 * links pointing both inside and out. Each served request is checked for status, MIME type, body
 * and the fixed header set. The last two tests show that a found file is answered as an open
 * descriptor read late, and that read_markdown_asset gives the same refusals.
 */
#include "assets.h"

#include <gtest/gtest.h>

#include <fstream>

#include "projects.h"
#include "test_tree.h"

namespace scrivlet::assets {
namespace {

using test_support::TempTree;

/// What the web view would read of a response.
std::string body_of(const SchemeResponse& r) {
  // An error answer carries its text in the body. A found file is read through its shared
  // descriptor, as the web view would read it, and a read error yields "<unreadable>".
  if (!r.file) return r.body;
  auto bytes = safe_open::read_all(r.file->get());
  return bytes ? *bytes : "<unreadable>";
}

TEST(Assets, MimeForExtension) {
  std::pair<std::string_view, std::string_view> cases[] = {
      {"logo.png", "image/png"},
      {"PHOTO.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.Svg", "image/svg+xml"},
      {"a.webp", "image/webp"},
      {"a.avif", "image/avif"},
      {"a.bmp", "image/bmp"},
      {"favicon.ico", "image/x-icon"},
      {"a.pdf", "application/pdf"},
      {"a.mp4", "video/mp4"},
      {"a.mov", "video/quicktime"},
      {"a.webm", "video/webm"},
      {"a.mp3", "audio/mpeg"},
      {"a.wav", "audio/wav"},
      {"a.txt", "text/plain; charset=utf-8"},
      {"a.log", "text/plain; charset=utf-8"},
      {"data.CSV", "text/plain; charset=utf-8"},
      {"a.json", "application/json"},
      {"README", "application/octet-stream"},
      {".png", "application/octet-stream"},  // a leading dot is no extension
      {"a.", "application/octet-stream"},
      {"a.png.gz", "application/octet-stream"},
      {"a.html", "application/octet-stream"},
  };
  for (const auto& [name, mime] : cases) EXPECT_EQ(mime_for(name), mime) << name;
}

TEST(Assets, Base64AndPercentDecoding) {
  // Covers the empty input and each padding case: one leftover byte, two, and none.
  std::pair<std::string_view, std::string_view> b64[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string_view("\xFB\xFF\x00", 3), "+/8A"},
  };
  for (const auto& [in, want] : b64) EXPECT_EQ(base64(in), want) << in;

  // Covers each way an escape can fail to decode: bad digits, a trailing '%', and a single digit.
  // Also covers a decoded NUL kept as a byte.
  std::pair<std::string_view, std::string> decoded[] = {
      {"p1%2Fimg%2Fa.png", "p1/img/a.png"},
      {"%2e%2E", ".."},
      {"a%20b", "a b"},
      {"%zz%", "%zz%"},
      {"50%", "50%"},
      {"%4", "%4"},
      {"%C3%BC", "\xC3\xBC"},
      {"%FF", "\xEF\xBF\xBD"},
      {"a%00b", std::string("a\0b", 3)},
  };
  for (const auto& [in, want] : decoded) EXPECT_EQ(percent_decode(in), want) << in;
}

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    p1.file("images/logo.png", "PNGDATA");
    p1.file("logo.png", "ROOTLOGO");
    p1.file("PHOTO.JPG", "JPEG");
    p1.file("README", "readme");
    p1.file("page.html", "<script>alert(1)</script>");
    p1.file("abc.txt", "abc");
    p1.file("empty.txt", "");
    p1.dir("images/sub");
    // in.png points inside the project and is served. out.png and out_dir point to the outside
    // folder and must be refused.
    p1.link("in.png", p1 / "images/logo.png");
    p1.link("out.png", outside / "secret.txt");
    p1.link("out_dir", outside.root());
    p2.file("images/logo.png", "P2LOGO");
    outside.file("secret.txt", "SECRET");
    // The disabled entry "off" comes first and points at p2, so a request without an id must skip
    // it and land on p1.
    registry = outside.file(
        "projects.json",
        nlohmann::json{{"projects",
                        {{{"id", "off"}, {"folderPath", p2.root().string()}, {"enabled", false}},
                         {{"id", "p1"}, {"folderPath", p1.root().string()}},
                         {{"id", "p2"}, {"folderPath", p2.root().string()}}}}}
            .dump());
  }
  TempTree p1, p2, outside;
  std::filesystem::path registry;
};

// Covers encoded and plain separators, repeated leading slashes, links, ".." plainly or encoded,
// absolute paths, an embedded NUL, directories, blank paths and unknown or disabled projects. A
// no-break space plus a space counts as blank. HTML comes back as octet-stream, not text/html.
TEST_F(ServeTest, ServesProjectFilesAndRefusesEverythingElse) {
  struct Case {
    std::string uri;
    std::uint16_t status;
    std::string content_type;
    std::string body;
  } cases[] = {
      {"/p1%2Fimages%2Flogo.png", 200, "image/png", "PNGDATA"},
      {"/p1/images/logo.png", 200, "image/png", "PNGDATA"},
      {"///p1/images/logo.png", 200, "image/png", "PNGDATA"},
      {"/%2Fimages%2Flogo.png", 200, "image/png", "PNGDATA"},  // empty id: first enabled
      {"/logo.png", 200, "image/png", "ROOTLOGO"},             // no "/": first enabled
      {"/p2%2Fimages%2Flogo.png", 200, "image/png", "P2LOGO"},
      {"/p1/PHOTO.JPG", 200, "image/jpeg", "JPEG"},
      {"/p1/README", 200, "application/octet-stream", "readme"},
      {"/p1/page.html", 200, "application/octet-stream", "<script>alert(1)</script>"},
      {"/p1/in.png", 200, "image/png", "PNGDATA"},
      {"/p1/images//./logo.png", 200, "image/png", "PNGDATA"},
      {"/p1/..%2Fsecret.txt", 403, "application/json", R"({"error":"Access denied"})"},
      {"/p1%2F%2e%2e%2Fsecret.txt", 403, "application/json", R"({"error":"Access denied"})"},
      {"/p1/images%2F..%2F..%2Fx", 403, "application/json", R"({"error":"Access denied"})"},
      {"/p1/%2Fetc%2Fpasswd", 403, "application/json", R"({"error":"Access denied"})"},
      {"/p1/out.png", 403, "application/json", R"({"error":"Access denied"})"},
      {"/p1/out_dir/secret.txt", 403, "application/json", R"({"error":"Access denied"})"},
      {"/p1/logo.png%00.txt", 404, "application/json", R"({"error":"Asset not found"})"},
      {"/p1/missing.png", 404, "application/json", R"({"error":"Asset not found"})"},
      {"/p1/images", 400, "application/json", R"({"error":"Requested path is not a file"})"},
      {"/p1/images/sub/", 400, "application/json", R"({"error":"Requested path is not a file"})"},
      {"/p1/", 400, "application/json", R"({"error":"No asset path provided"})"},
      {"/p1/%C2%A0%20", 400, "application/json", R"({"error":"No asset path provided"})"},
      {"/", 400, "application/json", R"({"error":"No asset path provided"})"},
      {"/nope/x.png", 404, "application/json", R"({"error":"Project not found: nope"})"},
      {"/off/images/logo.png", 400, "application/json", R"({"error":"Project is disabled: off"})"},
  };
  for (const auto& c : cases) {
    const SchemeResponse r = serve_asset(registry, c.uri);
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_EQ(r.content_type, c.content_type) << c.uri;
    // A file found comes as the open file, an error as a body.
    EXPECT_EQ(r.file != nullptr, c.status == 200) << c.uri;
    EXPECT_EQ(body_of(r), c.body) << c.uri;
    // Success and error answers carry the same three headers in the same order.
    EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                             {"Cache-Control", "no-cache"},
                             {"Content-Security-Policy", "sandbox; default-src 'none'"},
                             {"Access-Control-Allow-Origin", "scrivlet://localhost"}}))
        << c.uri;
  }
}

TEST_F(ServeTest, AnswersAFileAsItIsWhenAnsweredNotWhenOpened) {
  // Past what one read takes, and changed between the answer and its reading:
  // the page gets the bytes of the open file, read when the web view takes them.
  const std::string big(3 * 1024 * 1024 + 7, 'x');
  p1.file("big.csv", big);
  const SchemeResponse r = serve_asset(registry, "/p1/big.csv");
  ASSERT_NE(r.file, nullptr);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.file_size, big.size());
  // Overwrites the first two bytes in place, without truncating, after serve_asset has answered.
  std::ofstream(p1.root() / "big.csv", std::ios::in | std::ios::out) << "yy";
  // The reader sees the changed bytes, so the body was not captured when serve_asset ran.
  EXPECT_EQ(body_of(r), "yy" + big.substr(2));
}

TEST_F(ServeTest, ReadMarkdownAssetAnswersBase64) {
  Project p;
  p.folder_path = p1.root().string();
  EXPECT_EQ(read_markdown_asset(p, "abc.txt")->dump(),
            R"({"mime":"text/plain; charset=utf-8","base64":"YWJj"})");
  // An empty file yields an empty Base64 string, not an error.
  EXPECT_EQ((*read_markdown_asset(p, "empty.txt"))["base64"], "");
  // These are the same ApiError values serve_asset turns into JSON: a blank path, a ".." path and
  // a link leading outside.
  EXPECT_EQ(read_markdown_asset(p, " ").error(), ApiError::bad_request("No asset path provided"));
  EXPECT_EQ(read_markdown_asset(p, "../x").error(), ApiError::forbidden("Access denied"));
  EXPECT_EQ(read_markdown_asset(p, "out.png").error(), ApiError::forbidden("Access denied"));
}

}  // namespace
}  // namespace scrivlet::assets
