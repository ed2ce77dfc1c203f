#include "platform/ipc.h"

#include <atomic>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "error.h"
#include "platform/shell.h"

namespace scrivlet::platform {

namespace {

using nlohmann::json;

constexpr char kDialogTitle[] = "Scrivlet";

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

std::string envelope_of(const IpcAnswer& answer) {
  return std::string(answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") +
         answer.json + "}";
}

}  // namespace

void Shell::answer_page_message(const IpcGate& gate, const PageMessage& message,
                                PageReply page_reply) {
  json request;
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
    const auto& cmd = request["cmd"];
    if (!cmd.is_string()) {
      answer({false, json("invalid IPC message: missing command name").dump()});
      return;
    }
    json args = request.contains("args") ? request["args"] : json::object();
    if (ipc_handler_) ipc_handler_(cmd.get<std::string>(), args.dump(), answer);
  } catch (const std::exception& e) {
    answer({false, to_json(ApiError::internal(e.what())).dump()});
  } catch (...) {
    answer({false, to_json(ApiError::internal("Internal error")).dump()});
  }
}

}  // namespace scrivlet::platform
