/*
 * Drives the shell's page-message and upload answering through FakeShell, with a fake IPC or
 * upload handler whose behaviour the command name selects, and checks what the page or the scheme
 * responder receives. Each case builds a fresh FakeShell, installs the handlers, sends one message
 * or upload against the gate below, and compares the single reply with the expected envelope or
 * refusal, plus the trace that FakeShell records in `saw`. The async tests keep the handler's
 * `answer` callback and call it later. They show that a reply comes only when the handler answers,
 * and that an answer arriving after a throw is dropped.
 */
#include "platform/ipc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fake_shell.h"
#include "platform/shell.h"

namespace scrivlet::platform {
namespace {

using nlohmann::json;

const IpcGate kGate{"run-secret", "app://localhost/"};
// A page under the gate's address. The main window shows it in every case that does not set
// another page.
constexpr char kAppPage[] = "app://localhost/docs/intro.md";

// Commands of the fake handler, by what they do with their answer.
void install_commands(FakeShell& shell) {
  // The fake handler logs every call in `shell.saw` before acting, so a case can check the exact
  // command name and argument text the shell passed on, even when the handler then fails or
  // throws. `shell` is captured by reference and must outlive the handler.
  shell.set_ipc_handler([&shell](const std::string& command, const std::string& args,
                                 std::function<void(IpcAnswer)> answer) {
    shell.saw.push_back("command|" + command + "|" + args);
    // A normal error answer: ok is false and the body is an envelope object, which the page
    // receives unchanged as the `error` member.
    if (command == "fails") return answer({false, R"({"error":"gone","status":404})"});
    // A standard exception; the cases expect its what() text inside a 500 envelope.
    if (command == "throws") throw std::runtime_error("disk on fire");
    // Not a std::exception, so there is no text to pass on; the cases expect the fixed "Internal
    // error" message instead.
    if (command == "throws-other") throw 42;
    // Answers first, then throws: the cases expect the first answer to stand and the throw to add
    // no second reply.
    if (command == "answers-then-throws") {
      answer({true, R"("first")"});
      throw std::runtime_error("late");
    }
    // Any other command resolves with the JSON string "done", which the page sees as `value`.
    answer({true, R"("done")"});
  });
}

// What the page got for one message.
struct Outcome {
  // Counts the calls of both callbacks together, so a message answered twice, or both resolved and
  // refused, shows up as more than 1.
  int answers = 0;
  std::string resolved;
  std::string refused;
};

// Builds the page's two reply callbacks: the first receives a resolved envelope, the second a
// refusal text. Both keep a reference to `out`, which must outlive every call, including late ones
// through a kept `answer`.
PageReply reply_into(Outcome& out) {
  return {[&out](const std::string& envelope) {
            ++out.answers;
            out.resolved = envelope;
          },
          [&out](const std::string& message) {
            ++out.answers;
            out.refused = message;
          }};
}

// The message the bridge script posts: `body` with the run's token.
std::string from_bridge(json body) {
  // Overwrites any token in `body` with the gate's, as the bridge script would. Cases that test a
  // missing or wrong token build their JSON by hand instead.
  body["token"] = kGate.token;
  return body.dump();
}

TEST(Ipc, AnswersEachMessageOnce) {
  // One message and everything expected of it. Fields left out keep the defaults below, so a case
  // names only what differs.
  struct Case {
    const char* name;
    // The message as the page posted it; nullopt is a message that carries no text, which must be
    // refused.
    std::optional<std::string> text;
    std::string page = kAppPage;
    // What FakeShell's folder picker answers; nullopt is a cancelled picker, which resolves to
    // null.
    std::optional<std::string> folder_answer = "/home/me/notes";
    // What FakeShell's confirm dialog answers; the confirm cases expect it back as the resolved
    // `value`.
    bool confirm_answer = true;
    // The page's answer: a resolved envelope, or else a refusal.
    std::string resolved = "";
    std::string refused = "";
    // FakeShell's trace, as the cases expect it: commands as "command|name|args", dialogs as
    // "message|title|text", "confirm|title|text" or "folder|title|start". Refusals and malformed
    // commands expect it empty because nothing runs.
    std::vector<std::string> saw = {};
  } cases[] = {
      {.name = "a command",
       .text = from_bridge({{"cmd", "list_projects"}, {"args", {{"projectId", "p1"}}}}),
       .resolved = R"({"ok":true,"value":"done"})",
       .saw = {R"(command|list_projects|{"projectId":"p1"})"}},
      {.name = "a command without args gets an empty object",
       .text = from_bridge({{"cmd", "list_projects"}}),
       .resolved = R"({"ok":true,"value":"done"})",
       .saw = {"command|list_projects|{}"}},
      {.name = "null args are passed on as null",
       .text = from_bridge({{"cmd", "list_projects"}, {"args", nullptr}}),
       .resolved = R"({"ok":true,"value":"done"})",
       .saw = {"command|list_projects|null"}},
      {.name = "a command's error envelope is a rejection",
       .text = from_bridge({{"cmd", "fails"}}),
       .resolved = R"({"ok":false,"error":{"error":"gone","status":404}})",
       .saw = {"command|fails|{}"}},
      {.name = "a handler that throws answers a 500 envelope",
       .text = from_bridge({{"cmd", "throws"}}),
       .resolved = R"({"ok":false,"error":{"error":"disk on fire","status":500}})",
       .saw = {"command|throws|{}"}},
      {.name = "a handler that throws something else",
       .text = from_bridge({{"cmd", "throws-other"}}),
       .resolved = R"({"ok":false,"error":{"error":"Internal error","status":500}})",
       .saw = {"command|throws-other|{}"}},
      {.name = "a handler that throws after answering keeps its answer",
       .text = from_bridge({{"cmd", "answers-then-throws"}}),
       .resolved = R"({"ok":true,"value":"first"})",
       .saw = {"command|answers-then-throws|{}"}},
      {.name = "no command name",
       .text = from_bridge({{"args", json::object()}}),
       .resolved = R"({"ok":false,"error":"invalid IPC message: missing command name"})"},
      {.name = "a command name that is not text",
       .text = from_bridge({{"cmd", 7}}),
       .resolved = R"({"ok":false,"error":"invalid IPC message: missing command name"})"},

      {.name = "no token", .text = json{{"cmd", "list_projects"}}.dump(), .refused = "Not allowed"},
      {.name = "another token",
       .text = json{{"cmd", "list_projects"}, {"token", "guessed"}}.dump(),
       .refused = "Not allowed"},
      {.name = "a token that is not text",
       .text = json{{"cmd", "list_projects"}, {"token", 1}}.dump(),
       .refused = "Not allowed"},
      {.name = "the main window was steered to another page",
       .text = from_bridge({{"cmd", "list_projects"}}),
       .page = "https://example.com/app://localhost/",
       .refused = "Not allowed"},
      {.name = "a host that only begins like the app's",
       .text = from_bridge({{"cmd", "list_projects"}}),
       .page = "app://localhost.example/",
       .refused = "Not allowed"},
      {.name = "the main window shows no page",
       .text = from_bridge({{"cmd", "list_projects"}}),
       .page = "",
       .refused = "Not allowed"},
      {.name = "a message that is not text", .text = std::nullopt, .refused = "Not allowed"},
      {.name = "text that is not JSON", .text = R"({"cmd":)", .refused = "Not allowed"},
      {.name = "JSON that is not an object", .text = R"(["run-secret"])", .refused = "Not allowed"},

      {.name = "alert",
       .text = from_bridge({{"dialog", "alert"}, {"message", "Saved."}}),
       .resolved = R"({"ok":true,"value":null})",
       .saw = {"message|Scrivlet|Saved."}},
      {.name = "a dialog of no known kind shows a message",
       .text = from_bridge({{"dialog", "prompt"}, {"message", 3}}),
       .resolved = R"({"ok":true,"value":null})",
       .saw = {"message|Scrivlet|"}},
      {.name = "a dialog is not a command, whatever else the message holds",
       .text = from_bridge({{"dialog", "alert"}, {"message", "Hi"}, {"cmd", "list_projects"}}),
       .resolved = R"({"ok":true,"value":null})",
       .saw = {"message|Scrivlet|Hi"}},
      {.name = "confirm, answered OK",
       .text = from_bridge({{"dialog", "confirm"}, {"message", "Discard?"}}),
       .resolved = R"({"ok":true,"value":true})",
       .saw = {"confirm|Scrivlet|Discard?"}},
      {.name = "confirm, cancelled",
       .text = from_bridge({{"dialog", "confirm"}, {"message", "Discard?"}}),
       .confirm_answer = false,
       .resolved = R"({"ok":true,"value":false})",
       .saw = {"confirm|Scrivlet|Discard?"}},
      {.name = "a folder picked",
       .text = from_bridge({{"dialog", "pickFolder"}, {"title", "Add"}, {"defaultPath", "/srv"}}),
       .resolved = R"({"ok":true,"value":"/home/me/notes"})",
       .saw = {"folder|Add|/srv"}},
      {.name = "the folder picker without a title, cancelled",
       .text = from_bridge({{"dialog", "pickFolder"}, {"title", ""}}),
       .folder_answer = std::nullopt,
       .resolved = R"({"ok":true,"value":null})",
       .saw = {"folder|Choose a folder|"}},
      {.name = "a picked folder's name is JSON text",
       .text = from_bridge({{"dialog", "pickFolder"}}),
       .folder_answer = "/tmp/say \"hi\"",
       .resolved = R"({"ok":true,"value":"/tmp/say \"hi\""})",
       .saw = {"folder|Choose a folder|"}},
  };
  // Each case gets its own FakeShell, so no trace, dialog answer or handler carries over from an
  // earlier case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    shell.folder_answer = c.folder_answer;
    shell.confirm_answer = c.confirm_answer;
    install_commands(shell);
    Outcome out;
    // The message is its optional text plus the page the main window showed when it arrived.
    shell.answer_page_message(kGate, {c.text, c.page}, reply_into(out));
    // Exactly one reply per message, including for the handler that answers and then throws.
    EXPECT_EQ(out.answers, 1);
    EXPECT_EQ(out.resolved, c.resolved);
    EXPECT_EQ(out.refused, c.refused);
    EXPECT_EQ(shell.saw, c.saw);
  }
}

TEST(Ipc, AnAsyncCommandIsAnsweredWhenItsTaskAnswers) {
  FakeShell shell;
  // Keeps the answer callback without calling it, as a handler that finishes the command on
  // another task would.
  std::function<void(IpcAnswer)> pending;
  shell.set_ipc_handler([&](const std::string&, const std::string&,
                            std::function<void(IpcAnswer)> answer) { pending = answer; });
  Outcome out;
  shell.answer_page_message(kGate, {from_bridge({{"cmd", "get_doc_graph"}}), kAppPage},
                            reply_into(out));
  // Nothing reaches the page while the handler has not answered.
  EXPECT_EQ(out.answers, 0);

  // The payload text becomes the envelope's `value` as it stands, so the expected envelope holds
  // the same object.
  pending({true, R"({"nodes":[],"edges":[]})"});
  EXPECT_EQ(out.answers, 1);
  EXPECT_EQ(out.resolved, R"({"ok":true,"value":{"nodes":[],"edges":[]}})");
}

TEST(Ipc, ATaskThatAnswersAfterItsHandlerThrewIsNotHeard) {
  FakeShell shell;
  // Keeps the callback and then throws, so the shell replies at once with a 500 envelope carrying
  // "queue full".
  std::function<void(IpcAnswer)> pending;
  shell.set_ipc_handler(
      [&](const std::string&, const std::string&, std::function<void(IpcAnswer)> answer) {
        pending = answer;
        throw std::runtime_error("queue full");
      });
  Outcome out;
  shell.answer_page_message(kGate, {from_bridge({{"cmd", "get_doc_graph"}}), kAppPage},
                            reply_into(out));
  // A later answer through the kept callback must not reach the page: the count stays 1 and the
  // 500 envelope stands.
  pending({true, "null"});
  EXPECT_EQ(out.answers, 1);
  EXPECT_EQ(out.resolved, R"({"ok":false,"error":{"error":"queue full","status":500}})");
}

TEST(Ipc, LetsThroughOnlyUploadsFromTheAppsOwnPage) {
  // A percent-encoded upload target under kUploadPrefix: a command name and a JSON query. The
  // first case expects the handler to see both decoded, exactly as its `saw` gives them.
  const std::string target = std::string(kUploadPrefix) +
                             "save%5Fexport?%7B%22fileName%22%3A%22r%C3%A9sum%C3%A9.html%22%7D";
  // Each field defaults to an accepted upload, so a refusal case changes just one thing; an empty
  // `saw` means the handler must not run and the body must not be opened.
  struct Case {
    const char* name;
    std::string token = kGate.token;
    bool from_main_view = true;
    std::string page = kAppPage;
    std::string target;
    std::uint16_t status = 200;
    std::string body;
    // The handler's view of the call; empty when it was not called.
    std::string saw = "";
  } cases[] = {
      {.name = "the bridge's upload, arguments decoded, the body read whole",
       .target = target,
       .body = R"({"ok":true,"value":"read 5000 bytes"})",
       .saw = R"(save_export|{"fileName":"résumé.html"})"},
      {.name = "no arguments are an empty object",
       .target = std::string(kUploadPrefix) + "save_export",
       .body = R"({"ok":true,"value":"read 5000 bytes"})",
       .saw = "save_export|{}"},
      {.name = "no token", .token = "", .target = target, .status = 403, .body = "Not allowed"},
      {.name = "another token",
       .token = "guessed",
       .target = target,
       .status = 403,
       .body = "Not allowed"},
      {.name = "another web view (a print window) of the same context",
       .from_main_view = false,
       .target = target,
       .status = 403,
       .body = "Not allowed"},
      {.name = "the main window was steered to another page",
       .page = "https://example.com/",
       .target = target,
       .status = 403,
       .body = "Not allowed"},
      {.name = "a path outside the uploads",
       .target = "/index.html?x",
       .status = 404,
       .body = "No such upload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    // Counts how often the body is opened, to show that refused uploads and unknown paths never
    // open it.
    int opened = 0;
    std::string saw;
    // Reads the body in 1024-byte pieces until a read gives 0 bytes, then answers with the total.
    // The body is 5000 bytes handed out 700 at a time, so the answer is "read 5000 bytes" however
    // the reads split. ASSERT_TRUE returns from this lambda if a read fails.
    shell.set_upload_handler([&](const std::string& command, const std::string& args,
                                 BodyReader body, std::function<void(IpcAnswer)> answer) {
      saw = command + "|" + args;
      std::size_t total = 0;
      std::array<char, 1024> buffer{};
      for (;;) {
        auto n = body(buffer);
        ASSERT_TRUE(n.has_value());
        if (*n == 0) break;
        total += *n;
      }
      answer({true, json("read " + std::to_string(total) + " bytes").dump()});
    });
    std::vector<SchemeResponse> responses;
    shell.answer_page_upload(kGate,
                             {.target = c.target,
                              .token = c.token,
                              .main_page = c.page,
                              .from_main_view = c.from_main_view,
                              .open_body =
                                  [&opened] {
                                    ++opened;
                                    // A fresh body of 5000 'x' bytes on each opening, delivered
                                    // 700 bytes at a time.
                                    return piecewise_body(std::string(5000, 'x'), 700);
                                  }},
                             [&](SchemeResponse r) { responses.push_back(std::move(r)); });
    // Every upload, refused or not, gets exactly one response.
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, c.status);
    EXPECT_EQ(responses[0].body, c.body);
    EXPECT_EQ(saw, c.saw);
    // A refused upload's body is never even opened.
    EXPECT_EQ(opened, c.saw.empty() ? 0 : 1);
  }
}

TEST(Ipc, AnUploadWhoseHandlerThrowsIsAnswered500Once) {
  FakeShell shell;
  std::function<void(IpcAnswer)> pending;
  // Keeps the callback and throws before reading anything, which is why `open_body` can be left
  // empty here.
  shell.set_upload_handler([&](const std::string&, const std::string&, BodyReader,
                               std::function<void(IpcAnswer)> answer) {
    pending = answer;
    throw std::runtime_error("queue full");
  });
  std::vector<SchemeResponse> responses;
  shell.answer_page_upload(kGate,
                           {.target = std::string(kUploadPrefix) + "save",
                            .token = kGate.token,
                            .main_page = kAppPage,
                            .from_main_view = true,
                            .open_body = {}},
                           [&](SchemeResponse r) { responses.push_back(std::move(r)); });
  // The late answer is dropped. There is still one response: the 500 envelope, sent with a JSON
  // content type.
  pending({true, "null"});
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].content_type, "application/json");
  EXPECT_EQ(responses[0].body, R"({"ok":false,"error":{"error":"queue full","status":500}})");
}

}  // namespace
}  // namespace scrivlet::platform
