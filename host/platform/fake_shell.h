// A shell without a toolkit, for tests of what the host does through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace scrivlet::platform {

// A shell without a toolkit. Its dialogs answer at once with what the test
// chose, and everything the host was asked for is written to `saw`.
class FakeShell final : public Shell {
 public:
  using Shell::answer_page_message;
  using Shell::answer_page_upload;

  std::vector<std::string> saw;
  std::optional<std::string> folder_answer;
  std::optional<std::string> save_answer;
  bool confirm_answer = false;

 protected:
  bool is_remote_impl() override { return false; }
  bool hand_over_impl(const std::vector<std::string>&) override { return false; }
  void set_open_handler_impl(std::function<void(std::vector<std::string>)>) override {}
  int run_impl() override { return 0; }
  void quit_impl() override {}
  void register_scheme_impl(const std::string&, SchemeHandler) override {}
  void create_window_impl(const WindowOptions&) override {}
  bool focus_window_impl(const std::string&) override { return false; }
  void emit_impl(const std::string&, const std::string&, const std::string&) override {}
  void post_impl(std::function<void()> task) override { task(); }
  void message_dialog_impl(const std::string& title, const std::string& text) override {
    saw.push_back("message|" + title + "|" + text);
  }
  void confirm_dialog_impl(const std::string& title, const std::string& text,
                           std::function<void(bool)> answer) override {
    saw.push_back("confirm|" + title + "|" + text);
    answer(confirm_answer);
  }
  void pick_folder_impl(const std::string& title, const std::string& start,
                        std::function<void(std::optional<std::string>)> answer) override {
    saw.push_back("folder|" + title + "|" + start);
    answer(folder_answer);
  }
  void save_file_dialog_impl(const std::string& title, const std::string& suggested,
                             const std::optional<FileFilter>&,
                             std::function<void(std::optional<std::string>)> answer) override {
    saw.push_back("save|" + title + "|" + suggested);
    answer(save_answer);
  }
  void message_box_impl(const MessageBox& box,
                        std::function<void(std::optional<int>)> answer) override {
    saw.push_back("box|" + box.title + "|" + box.text);
    answer(std::nullopt);
  }
  bool automated_impl() const override { return false; }
  std::shared_ptr<download::Client> downloads_impl() override { return nullptr; }
  bool print_window_impl(const std::string&) override { return false; }
  void open_external_url_impl(const std::string&) override {}
  std::optional<std::string> ui_file_impl(const std::string&) override { return std::nullopt; }
  void set_menu_impl(std::vector<Submenu>, std::function<void(const std::string&)>) override {}
};

/// An upload's body: `text` handed over in pieces of at most `piece` bytes.
/// Counts its reads in `reads` when given; after `fail_after` bytes, when
/// given, every read fails.
inline BodyReader piecewise_body(std::string text, std::size_t piece,
                                 std::shared_ptr<int> reads = nullptr,
                                 std::optional<std::size_t> fail_after = std::nullopt) {
  auto at = std::make_shared<std::size_t>(0);
  return [=](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
    if (reads) ++*reads;
    if (fail_after && *at >= *fail_after) return std::unexpected("connection reset");
    const std::size_t n = std::min({piece, buffer.size(), text.size() - *at});
    std::copy_n(text.data() + *at, n, buffer.data());
    *at += n;
    return n;
  };
}

}  // namespace scrivlet::platform
