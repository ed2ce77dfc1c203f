/*
 * Lets tests and the start-up benchmark reach into the running app. A WebDriver session is pointed
 * at the main window's view. Page scripts send JSON requests over a script-message channel, and
 * on_test_message reads or changes the shared Automation record: the queued dialog answers, the
 * logs of dialogs, opened links and print requests, the windows and the menu. Dialog code calls
 * take_test_answer to consume those queued answers in order. report_first_paint prints a start
 * time, then after each finished load runs two page scripts one after the other and prints their
 * results.
 */
#include "platform/gtk/gtk_automation.h"

#include <gdk/gdkx.h>

#include "platform/bridge_script.h"

namespace scrivlet::platform::gtk {

namespace {

using nlohmann::json;

// This one name serves as the handler name, as the detail of the reply signal and as the argument
// to test_script, so all three must stay the same.
constexpr char kTestHandler[] = "scrivletTest";

// Used as the body of an async function, so the returned promise is awaited. It resolves to
// timeOrigin plus the paint's start time, which is wall-clock milliseconds and comparable with
// "load-start". A buffered entry resolves at once; otherwise the observer waits for the paint.
constexpr const char* kFirstPaintScript = R"JS(
  return new Promise((resolve) => {
    const at = (entry) => resolve(performance.timeOrigin + entry.startTime);
    const seen = performance.getEntriesByName("first-contentful-paint")[0];
    if (seen) return at(seen);
    new PerformanceObserver((list) => {
      const entry = list.getEntriesByName("first-contentful-paint")[0];
      if (entry) at(entry);
    }).observe({ type: "paint", buffered: true });
  })
)JS";

// Where the page's start went, for the start-up benchmark: the document's
// own phases and each file it fetched, in milliseconds from the time origin,
// whose wall-clock value comes along so the benchmark can place it after the
// process start.
constexpr const char* kTimelineScript = R"JS(
  const at = (t) => Math.round(t * 10) / 10;
  const nav = performance.getEntriesByType("navigation")[0];
  const paint = performance.getEntriesByName("first-contentful-paint")[0];
  return JSON.stringify({
    origin: performance.timeOrigin,
    document: nav && { requested: at(nav.requestStart), received: at(nav.responseEnd),
                       interactive: at(nav.domInteractive), loaded: at(nav.domContentLoadedEventEnd) },
    files: performance.getEntriesByType("resource").map((r) => ({
      path: new URL(r.name).pathname, start: at(r.startTime), end: at(r.responseEnd) })),
    marks: performance.getEntriesByType("mark").map((m) => ({ name: m.name, at: at(m.startTime) })),
    paint: paint && at(paint.startTime),
  });
)JS";

// The window's id in the X display, for tools that act there; 0 elsewhere.
unsigned long x11_id(GtkWindow* window) {
  // Before the window is realized there is no GdkWindow, and on a non-X11 backend there is no xid;
  // both cases give 0.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  return native && GDK_IS_X11_WINDOW(native) ? gdk_x11_window_get_xid(native) : 0;
}

// Null when there is no main window, and that null is also what a session's new view request
// receives.
WebKitWebView* main_view(const Automation& automation) {
  Window* main = main_window(automation.windows);
  return main ? main->view : nullptr;
}

// Runs for each new session and hands it the Automation pointer. A session's request for a new
// view always gets the existing main view instead of a fresh one.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Scrivlet");
  webkit_application_info_set_version(info, 0, 1, 3);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return main_view(*static_cast<Automation*>(d));
                   }),
                   data);
}

gboolean on_test_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto& automation = *static_cast<Automation*>(data);
  JSCContext* context = jsc_value_get_context(message);
  gchar* text = jsc_value_to_string(message);
  // Parsing with exceptions off gives a discarded value on bad JSON. is_object() then fails, op
  // stays empty, and the request ends as an unknown operation.
  json request = json::parse(text, nullptr, false);
  g_free(text);
  std::string op = request.is_object() ? request.value("op", "") : "";
  json result = nullptr;
  // A non-string answer is queued as an empty string, so later answers keep their positions. The
  // reply is null.
  if (op == "answerDialogs" && request["answers"].is_array()) {
    for (const auto& a : request["answers"])
      automation.answers.push_back(a.is_string() ? a.get<std::string>() : "");
  } else if (op == "dialogs") {
    result = automation.dialogs;
  } else if (op == "openedUrls") {
    result = automation.opened;
  } else if (op == "activateMenuItem" && request["id"].is_string()) {
    const auto& items = automation.menu.own_items;
    auto it = items.find(request["id"].get<std::string>());
    if (it != items.end()) gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
    // The reply tells the test whether the id matched an item built from the app's own menu
    // entries.
    result = it != items.end();
  } else if (op == "printed") {
    result = automation.printed;
  } else if (op == "windows") {
    // A window the answer leaves out is gone from the display too, so tests
    // that look through the display's windows next never meet it going away.
    gdk_display_sync(gdk_display_get_default());
    // Each entry carries the window's label, title, current URL (empty before any load) and X11
    // id.
    result = json::array();
    for (const auto& [label, w] : automation.windows)
      result.push_back(
          {{"label", label},
           {"title", gtk_window_get_title(w->window)},
           {"url", webkit_web_view_get_uri(w->view) ? webkit_web_view_get_uri(w->view) : ""},
           {"xid", x11_id(w->window)}});
  } else if (op == "closeWindow" && request["label"].is_string()) {
    auto it = automation.windows.find(request["label"].get<std::string>());
    // An unknown label is ignored, and the reply is null either way.
    if (it != automation.windows.end()) close_window(it->second->window);
  } else if (op == "menu") {
    Window* main = main_window(automation.windows);
    result = main ? describe_menubar(main->window) : json::array();
  } else if (op == "emit" && request["event"].is_string()) {
    // operator[] on a non-const object adds a missing "payload" as null, so the event is then sent
    // with the text "null".
    automation.shell.emit("main", request["event"].get<std::string>(), request["payload"].dump());
  } else {
    // Returns without reply_text because the reply has already been used for the error.
    webkit_script_message_reply_return_error_message(reply, "unknown test operation");
    return TRUE;
  }
  // Operations that set nothing reply with the JSON text "null".
  reply_text(reply, context, result.dump());
  return TRUE;
}

// Connected to "load-changed", so it runs again after every finished load. The timeline script is
// only started from inside the first-paint callback, which keeps the two lines in that order.
void print_first_paint(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(
      view, kFirstPaintScript, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, nullptr);
        // If the script fails, nothing is printed and the timeline is not requested.
        if (!value) return;
        g_print("first-paint %.3f\n", jsc_value_to_double(value));
        g_object_unref(value);
        webkit_web_view_call_async_javascript_function(
            WEBKIT_WEB_VIEW(source), kTimelineScript, -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* done, gpointer) {
              JSCValue* timeline = webkit_web_view_call_async_javascript_function_finish(
                  WEBKIT_WEB_VIEW(view), done, nullptr);
              if (!timeline) return;
              gchar* text = jsc_value_to_string(timeline);
              g_print("page-timeline %s\n", text);
              g_free(text);
              g_object_unref(timeline);
            },
            nullptr);
      },
      nullptr);
}

}  // namespace

// The Automation is passed by address to the signal, so it must outlive the context.
void allow_sessions(WebKitWebContext* context, Automation& automation) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &automation);
}

// The handler is registered before the test script is injected, so the script's messages have a
// receiver as soon as they are sent.
void add_test_channel(WebKitUserContentManager* content, Automation& automation) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kTestHandler,
                                                                         nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kTestHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_test_message), &automation);
  add_script(content, test_script(kTestHandler));
}

// The dialog is always logged. The answer, taken first-in first-out, is added to its record only
// when the queue had one.
std::optional<std::string> take_test_answer(Automation& automation, const char* kind,
                                            const std::string& title, const std::string& text) {
  json record = {{"kind", kind}, {"title", title}, {"text", text}};
  std::optional<std::string> answer;
  if (!automation.answers.empty()) {
    answer = automation.answers.front();
    automation.answers.pop_front();
    record["answer"] = *answer;
  }
  automation.dialogs.push_back(record);
  return answer;
}

void report_first_paint(WebKitWebView* view) {
  // g_get_real_time counts microseconds, so dividing by 1000 gives milliseconds since the epoch,
  // the same unit as the first-paint value; 2,500,000 µs prints as 2500.000.
  g_print("load-start %.3f\n", static_cast<double>(g_get_real_time()) / 1000.0);
  g_signal_connect(view, "load-changed", G_CALLBACK(print_first_paint), nullptr);
}

}  // namespace scrivlet::platform::gtk
