/*
 * Unit tests for the host's start-up helpers and the small services beside them: the embedded
 * interface server and its content-security policy, the per-user data directory, the export
 * preview server, the save-dialog answer parser, and the menu bar with its shortcut texts. Each
 * test calls the functions directly with hand-made inputs, with no window or shell. Each compares
 * status, body, MIME type and headers case by case, and a failure names its input through the
 * streamed message.
 */
#include "app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "export.h"
#include "menu.h"

namespace scrivlet {
namespace {

// Returns the value of the first header named exactly `name`, or "" when none is present, so a
// missing header fails any check against a non-empty value.
std::string header(const SchemeResponse& r, const std::string& name) {
  for (const auto& [key, value] : r.headers)
    if (key == name) return value;
  return "";
}

TEST(ServeUi, ServesFilesAndFallsBackToThePageForRoutes) {
  const std::map<std::string, std::string> files = {
      {"index.html", "<html>"}, {"assets/app-1.js", "js"}, {"assets/app-1.css", "css"}};
  // Stands in for the embedded file store: a known name yields its contents and anything else
  // yields nullopt, which is how serve_ui learns that a path names no file.
  auto lookup = [&](const std::string& name) -> std::optional<std::string> {
    auto it = files.find(name);
    return it == files.end() ? std::nullopt : std::optional(it->second);
  };
  struct Case {
    std::string path, body, type;
  };
  // The query string is dropped before the lookup, so "?v=2" still finds the stylesheet. Paths
  // naming no stored file, including one with "..", answer with the page itself.
  const Case cases[] = {
      {"/", "<html>", "text/html; charset=utf-8"},
      {"/index.html", "<html>", "text/html; charset=utf-8"},
      {"/assets/app-1.js", "js", "text/javascript; charset=utf-8"},
      {"/assets/app-1.css?v=2", "css", "text/css; charset=utf-8"},
      {"/docs/guide/intro.md", "<html>", "text/html; charset=utf-8"},
      {"/graph/docs", "<html>", "text/html; charset=utf-8"},
      {"/assets/../index.html", "<html>", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto r = app::serve_ui(c.path, lookup);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    // Every successful answer, page or asset, carries the same policy header.
    EXPECT_EQ(header(r, "Content-Security-Policy"), app::content_security_policy()) << c.path;
  }
  // With no index.html to fall back on, even the root path answers 404.
  auto missing = app::serve_ui("/", [](const std::string&) { return std::nullopt; });
  EXPECT_EQ(missing.status, 404);
}

TEST(ServeUi, PolicyAdmitsOnlyTheAppAndProjectAssets) {
  const std::string csp = app::content_security_policy();
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' data: blob: https: http: project-asset:;"), std::string::npos);
  EXPECT_EQ(csp.find("https://"), std::string::npos) << "no outside font or style origin";
}

TEST(AppDataDir, FollowsXdgDataHomeElseHome) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  // Later setenv calls may invalidate the pointers getenv returned, so the original values are
  // copied out first and restored at the end.
  std::string xdg = saved_xdg ? saved_xdg : "", home = saved_home ? saved_home : "";

  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(app::app_data_dir().value(), std::filesystem::path("/data") / app::kAppId);
  // A relative XDG_DATA_HOME is ignored, and HOME's .local/share is used instead.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/ada", 1);
  EXPECT_EQ(app::app_data_dir().value(),
            std::filesystem::path("/home/ada/.local/share") / app::kAppId);
  // With neither variable set there is no directory to give, so the result holds an error.
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(app::app_data_dir().has_value());

  // Puts back or removes each variable as it was, so later tests see the original environment.
  saved_xdg ? setenv("XDG_DATA_HOME", xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  saved_home ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

TEST(ServePreview, FindsStoredDocumentsOnly) {
  PreviewState previews;
  (*previews.documents.lock())["abc"] = "<p>doc</p>";
  // Leading slashes are dropped before the lookup, so "//abc" finds the key "abc".
  auto found = export_html::serve_preview(previews, "//abc");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.body, "<p>doc</p>");
  EXPECT_EQ(found.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(header(found, "Cache-Control"), "no-store");
  EXPECT_EQ(header(found, "Content-Security-Policy"), export_html::kPreviewPolicy);
  // The lookup is by exact key: a trailing slash, a near miss or an empty path all answer 404 with
  // a plain body and no content type. These answers still carry no-store.
  for (const char* path : {"/", "", "/abd", "/abc/"}) {
    auto r = export_html::serve_preview(previews, path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "Export not found");
    EXPECT_EQ(r.content_type, "");
    EXPECT_EQ(header(r, "Cache-Control"), "no-store");
  }
}

// Plain paths pass unchanged, even a relative one containing a colon. File URLs with an empty or
// localhost host, in either letter case of the scheme, are percent-decoded to their path.
TEST(SaveDialog, AcceptsPathsAndLocalFileUrlsOnly) {
  const std::pair<std::string, std::string> accepted[] = {
      {"/home/ada/notes.html", "/home/ada/notes.html"},
      {"file:///home/ada/My%20notes.html", "/home/ada/My notes.html"},
      {"FILE://localhost/tmp/a.html", "/tmp/a.html"},
      {"relative/dir:x.html", "relative/dir:x.html"},
  };
  for (const auto& [answer, path] : accepted)
    EXPECT_EQ(export_html::path_from_dialog_answer(answer).value(), path) << answer;
  // A file URL with any other host, or a URL with any other scheme, is refused with status 500.
  for (const char* answer : {"file://server/share/a.html", "https://example.com/a.html"}) {
    auto refused = export_html::path_from_dialog_answer(answer);
    ASSERT_FALSE(refused.has_value()) << answer;
    EXPECT_EQ(refused.error().status, 500);
  }
}

TEST(Menu, HasTheProductMenuAndTheShortcutsText) {
  auto bar = menu::build("Scrivlet");
  ASSERT_EQ(bar.size(), 6u);
  EXPECT_EQ(bar[0].title, "Scrivlet");
  EXPECT_EQ(bar[0].items[0].label, "About Scrivlet");
  // The fifth submenu is flagged as the windows menu and the sixth as the help menu.
  EXPECT_TRUE(bar[4].windows_menu);
  EXPECT_TRUE(bar[5].help_menu);
  std::vector<std::tuple<std::string, std::string, std::string>> own;
  // Collects only the application's own items, those mapped to no platform standard item, in menu
  // order, so the expected list also fixes their order.
  for (const auto& submenu : bar)
    for (const auto& item : submenu.items)
      if (item.standard == platform::StandardItem::None)
        own.emplace_back(item.id, item.label, item.accelerator);
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"check-for-updates", "Check for Updates…", ""},
      {"new-project", "New Project…", "CmdOrCtrl+N"},
      {"reload", "Reload", "CmdOrCtrl+R"},
      {"quick-search", "Quick Search…", "CmdOrCtrl+K"},
      {"keyboard-shortcuts", "Keyboard Shortcuts", ""},
  };
  EXPECT_EQ(own, expected);
}

TEST(Menu, WritesTheShortcutsInThePlatformsKeys) {
  EXPECT_EQ(menu::shortcuts_text(menu::KeyStyle::Other),
            "New Project — Ctrl+N\n"
            "Reload — Ctrl+R\n"
            "Quick Search — Ctrl+K\n"
            "Find in document — Ctrl+F\n"
            "Save (while editing) — Ctrl+S\n"
            "Toggle Fullscreen — F11");
  EXPECT_EQ(menu::shortcuts_text(menu::KeyStyle::Apple),
            "New Project — ⌘N\n"
            "Reload — ⌘R\n"
            "Quick Search — ⌘K\n"
            "Find in document — ⌘F\n"
            "Save (while editing) — ⌘S\n"
            "Toggle Fullscreen — Fn+F");
#ifndef __APPLE__
  // Without an argument the style follows the build platform, which off Apple is the Ctrl style.
  EXPECT_EQ(menu::shortcuts_text(), menu::shortcuts_text(menu::KeyStyle::Other));
#endif
}

TEST(Menu, WritesAcceleratorsAsThePlatformDoes) {
  // Each modifier maps to its platform word or symbol. In "CmdOrCtrl++" the last "+" is the key
  // itself, and an empty accelerator gives an empty label.
  const std::tuple<const char*, menu::KeyStyle, const char*> cases[] = {
      {"CmdOrCtrl+N", menu::KeyStyle::Other, "Ctrl+N"},
      {"CmdOrCtrl+Shift+K", menu::KeyStyle::Other, "Ctrl+Shift+K"},
      {"Alt+Left", menu::KeyStyle::Other, "Alt+Left"},
      {"CmdOrCtrl++", menu::KeyStyle::Other, "Ctrl++"},
      {"F11", menu::KeyStyle::Other, "F11"},
      {"CmdOrCtrl+N", menu::KeyStyle::Apple, "⌘N"},
      {"CmdOrCtrl+Shift+K", menu::KeyStyle::Apple, "⌘⇧K"},
      {"Alt+Left", menu::KeyStyle::Apple, "⌥Left"},
      {"CmdOrCtrl++", menu::KeyStyle::Apple, "⌘+"},
      {"", menu::KeyStyle::Other, ""},
  };
  for (const auto& [accelerator, style, label] : cases)
    EXPECT_EQ(menu::key_label(accelerator, style), label) << accelerator;
}

}  // namespace
}  // namespace scrivlet
