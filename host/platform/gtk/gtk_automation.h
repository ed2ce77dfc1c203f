// What tests and benchmarks see of the app: the main window handed to a
// WebDriver session, the test entry points of the page, the record of
// dialogs, outside links and print requests, and the first-paint report.
#pragma once

#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/gtk_shared.h"

namespace scrivlet::platform::gtk {

/// The state of an automated run. Dialogs take their answers from the queue
/// that tests fill, and what would leave the app (outside links, print
/// requests) is recorded instead.
struct Automation {
  Shell& shell;
  const Windows& windows;
  const AppMenu& menu;
  std::deque<std::string> answers = {};
  nlohmann::json dialogs = nlohmann::json::array();
  nlohmann::json opened = nlohmann::json::array();
  nlohmann::json printed = nlohmann::json::array();
};

/// Allows WebDriver sessions on `context`; each session drives the main window.
void allow_sessions(WebKitWebContext* context, Automation& automation);

/// Gives the page the test entry points (`window.__scrivletTest`).
void add_test_channel(WebKitUserContentManager* content, Automation& automation);

/// Records a dialog and takes the next queued answer for it; nothing when
/// the queue is empty, and the real dialog shows.
std::optional<std::string> take_test_answer(Automation& automation, const char* kind,
                                            const std::string& title, const std::string& text);

/// For the start-up benchmark, on standard output: the wall-clock time (ms
/// since the epoch) at which `view` starts loading ("load-start"), then after
/// each load the page's first contentful paint ("first-paint") and the
/// page's own timeline of that start as JSON ("page-timeline").
void report_first_paint(WebKitWebView* view);

}  // namespace scrivlet::platform::gtk
