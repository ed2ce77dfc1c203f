/*
 * Builds the scripts a backend injects into pages, from two JavaScript templates whose placeholder
 * words are replaced by JSON-encoded values. Encoding with nlohmann::json turns each value into a
 * quoted, escaped JavaScript string literal, so a handler name or token cannot end the literal
 * early. bridge_script fills four placeholders; test_script fills only HANDLER.
 */
#include "platform/bridge_script.h"

#include <nlohmann/json.hpp>

#include "platform/ipc.h"

namespace scrivlet::platform {

namespace {

// Every message carries the token. postMessage replies arrive as JSON text with ok plus value or
// error, which unwrap turns into a value or a thrown error. The window property is defined without
// writable or configurable flags and is frozen, so pages cannot replace these functions. confirm
// answers through a promise, not synchronously.
constexpr const char* kBridge = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers[HANDLER];
  const token = TOKEN;
  // Taken now, before any page script could replace it and read the token.
  const post = window.fetch.bind(window);
  const send = (message) => channel.postMessage(JSON.stringify({ ...message, token }));
  const unwrap = (text) => {
    const reply = JSON.parse(text);
    if (reply.ok) return reply.value;
    throw reply.error;
  };
  const listeners = new Map();
  let nextId = 0;
  const invoke = (cmd, args = {}) => send({ cmd, args }).then(unwrap);
  // A command whose large text argument goes as the raw body of a request to
  // the app's own scheme: no JSON text of it is built, copied or parsed.
  const upload = (cmd, args = {}, body = "") =>
    post(UPLOAD + encodeURIComponent(cmd) + "?" + encodeURIComponent(JSON.stringify(args)), {
      method: "POST",
      headers: { [TOKEN_HEADER]: token },
      body: String(body),
      cache: "no-store",
    }).then(async (response) => {
      const text = await response.text();
      if (!response.ok) throw new Error(text || `HTTP ${response.status}`);
      return unwrap(text);
    });
  const listen = (event, handler) => {
    const id = ++nextId;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => {
      listeners.get(event)?.delete(id);
    });
  };
  const dispatch = (event, payload) => {
    for (const handler of [...(listeners.get(event)?.values() ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };
  const pickFolder = ({ title, defaultPath } = {}) =>
    send({ dialog: "pickFolder", title: String(title ?? ""), defaultPath: String(defaultPath ?? "") })
      .then(unwrap);
  Object.defineProperty(window, "__scrivlet", {
    value: Object.freeze({ invoke, upload, listen, pickFolder, __dispatch: dispatch }),
  });
  window.alert = (message) => {
    send({ dialog: "alert", message: String(message ?? "") }).catch(() => {});
  };
  window.confirm = (message) =>
    send({ dialog: "confirm", message: String(message ?? "") }).then(unwrap).then(Boolean);
})();
)JS";

// Its messages carry an op instead of a cmd and no token, and replies are parsed without being
// unwrapped.
constexpr const char* kTest = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers[HANDLER];
  const call = (op, args = {}) =>
    channel.postMessage(JSON.stringify({ op, ...args })).then((text) => JSON.parse(text));
  Object.defineProperty(window, "__scrivletTest", {
    value: Object.freeze({
      answerDialogs: (answers) => call("answerDialogs", { answers }),
      dialogs: () => call("dialogs"),
      openedUrls: () => call("openedUrls"),
      emit: (event, payload) => call("emit", { event, payload }),
      activateMenuItem: (id) => call("activateMenuItem", { id }),
      menu: () => call("menu"),
      printed: () => call("printed"),
      windows: () => call("windows"),
      closeWindow: (label) => call("closeWindow", { label }),
    }),
  });
})();
)JS";

// Each search resumes after the inserted value, so a value containing the key is not replaced
// again. For example, replacing TOKEN by "TOKEN" (quotes included) stops after one step.
std::string substitute(std::string text, const std::string& key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

}  // namespace

// The template is copied, so each call starts from the unfilled placeholders.
std::string bridge_script(const std::string& handler, const std::string& token) {
  std::string script = kBridge;
  // The longer key first: "TOKEN" is part of "TOKEN_HEADER".
  script = substitute(script, "TOKEN_HEADER", nlohmann::json(kUploadTokenHeader).dump());
  script = substitute(script, "UPLOAD", nlohmann::json(kUploadPrefix).dump());
  script = substitute(script, "HANDLER", nlohmann::json(handler).dump());
  return substitute(script, "TOKEN", nlohmann::json(token).dump());
}

std::string test_script(const std::string& handler) {
  return substitute(kTest, "HANDLER", nlohmann::json(handler).dump());
}

}  // namespace scrivlet::platform
