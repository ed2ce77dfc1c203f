/*
 * Checks what the page posts against the run's gate and answers each request at most once. A JSON
 * message needs the gate's token and a main window showing the app's origin. It is then either a
 * dialog request, answered through the shell's dialogs, or a command passed to the IPC handler
 * with its arguments as JSON text. An upload needs the token header and must come from the main
 * view; its path after the upload prefix names the command, its query carries the arguments, and
 * its body is opened only after those checks. Every answer is wrapped in the ok/value or ok/error
 * envelope.
 */
#include "platform/ipc.h"

#include <atomic>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "assets.h"
#include "error.h"
#include "platform/shell.h"

namespace scrivlet::platform {

namespace {

using nlohmann::json;

constexpr char kDialogTitle[] = "Scrivlet";

// Yields an empty string when the key is absent or holds a non-string, so callers never check the
// type themselves.
std::string text_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool from_app_page(const IpcGate& gate, const std::string& page) {
  return page.compare(0, gate.app_origin.size(), gate.app_origin) == 0;
}

// The first answer wins. A handler that throws after it answered, or after
// it handed its answer to a task, must not answer the page twice.
PageReply answering_once(PageReply reply) {
  // Both callbacks share one flag; exchange returns the earlier value, so only the first call of
  // either one passes through.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return {
      [answered, resolve = std::move(reply.resolve)](const std::string& envelope) {
        if (!answered->exchange(true)) resolve(envelope);
      },
      [answered, refuse = std::move(reply.refuse)](const std::string& message) {
        if (!answered->exchange(true)) refuse(message);
      },
  };
}

// `answer.json` is spliced in as raw text, so it must already be JSON: ok with "null" gives
// {"ok":true,"value":null}.
std::string envelope_of(const IpcAnswer& answer) {
  return std::string(answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") +
         answer.json + "}";
}

SchemeResponse upload_response(std::uint16_t status, const char* content_type, std::string body) {
  SchemeResponse response;
  response.status = status;
  response.content_type = content_type;
  response.headers.emplace_back("Cache-Control", "no-store");
  response.body = std::move(body);
  return response;
}

SchemeResponse upload_refusal(std::uint16_t status, const char* text) {
  return upload_response(status, "text/plain; charset=utf-8", text);
}

}  // namespace

void Shell::answer_page_upload(const IpcGate& gate, PageUpload upload, Responder respond) {
  // The token proves the bridge script sent it; the view and its page that
  // it is the main window's own page, not a print window or a page the
  // window was steered to.
  if (upload.token.empty() || upload.token != gate.token || !upload.from_main_view ||
      !from_app_page(gate, upload.main_page))
    return respond(upload_refusal(403, "Not allowed"));
  std::string_view target = upload.target;
  const std::string_view prefix = kUploadPrefix;
  if (target.substr(0, prefix.size()) != prefix || !upload_handler_)
    return respond(upload_refusal(404, "No such upload"));
  target.remove_prefix(prefix.size());
  // For "save?%7B%7D" the command is "save" and the args decode to "{}"; with no '?', substr(0,
  // npos) takes the whole rest, and the args default to "{}".
  const auto query = target.find('?');
  const std::string command = assets::percent_decode(target.substr(0, query));
  const std::string args =
      query == std::string_view::npos ? "{}" : assets::percent_decode(target.substr(query + 1));
  // `respond` has no once-guard of its own, so this flag keeps a handler that throws after
  // answering from sending a second response.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto answer = [answered, respond](IpcAnswer a) {
    if (!answered->exchange(true))
      respond(upload_response(200, "application/json", envelope_of(a)));
  };
  try {
    // Without `open_body`, the reader reports the end at once, so the handler sees an empty body.
    BodyReader body =
        upload.open_body
            ? upload.open_body()
            : [](std::span<char>) -> std::expected<std::size_t, std::string> { return 0; };
    upload_handler_(command, args, std::move(body), answer);
  } catch (const std::exception& e) {
    answer({false, to_json(ApiError::internal(e.what())).dump()});
  } catch (...) {
    answer({false, to_json(ApiError::internal("Internal error")).dump()});
  }
}

void Shell::answer_page_message(const IpcGate& gate, const PageMessage& message,
                                PageReply page_reply) {
  json request;
  // With exceptions off, unparsable text yields a discarded value, which is not an object and is
  // refused below.
  if (message.text) request = json::parse(*message.text, nullptr, /*allow_exceptions=*/false);
  PageReply reply = answering_once(std::move(page_reply));
  if (!request.is_object() || text_member(request, "token") != gate.token ||
      !from_app_page(gate, message.main_page)) {
    reply.refuse("Not allowed");
    return;
  }
  auto answer = [resolve = reply.resolve](IpcAnswer a) { resolve(envelope_of(a)); };
  try {
    if (request.contains("dialog")) {
      std::string kind = text_member(request, "dialog");
      std::string text = text_member(request, "message");
      if (kind == "pickFolder") {
        std::string title = text_member(request, "title");
        pick_folder(title.empty() ? "Choose a folder" : title, text_member(request, "defaultPath"),
                    [answer](std::optional<std::string> path) {
                      answer({true, path ? json(*path).dump() : "null"});
                    });
      } else if (kind == "confirm") {
        confirm_dialog(kDialogTitle, text, [answer](bool ok) {
          answer({true, ok ? "true" : "false"});
        });
      } else {
        message_dialog(kDialogTitle, text);
        answer({true, "null"});
      }
      return;
    }
    // On a non-const json, operator[] inserts null for a missing key, which then fails the string
    // check.
    const auto& cmd = request["cmd"];
    if (!cmd.is_string()) {
      answer({false, json("invalid IPC message: missing command name").dump()});
      return;
    }
    // Arguments reach the handler re-serialized as JSON text, and "{}" when none were sent.
    json args = request.contains("args") ? request["args"] : json::object();
    if (ipc_handler_) ipc_handler_(cmd.get<std::string>(), args.dump(), answer);
  } catch (const std::exception& e) {
    answer({false, to_json(ApiError::internal(e.what())).dump()});
  } catch (...) {
    answer({false, to_json(ApiError::internal("Internal error")).dump()});
  }
}

}  // namespace scrivlet::platform
