// The host's half of the IPC channel, the same for every toolkit: which
// messages are let through, where the bridge's dialogs go, and the shape of
// the reply the page's bridge script unwraps. A backend only carries the
// message in and the reply out (see `Shell::answer_page_message`).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace scrivlet::platform {

/// What a message must show to be let through; fixed for one run.
struct IpcGate {
  /// The per-run secret that only the injected bridge script knows.
  std::string token;
  /// The app's own page ("scheme://localhost/"): the main window must show
  /// it, so a page the window was steered to cannot use the bridge.
  std::string app_origin;
};

/// One message as the page's bridge posted it.
struct PageMessage {
  /// The message's text; nothing when the page posted something else.
  std::optional<std::string> text;
  /// The address the main window shows; empty when it shows none.
  std::string main_page;
};

/// Where the answer to one message goes. At most one of the two is called,
/// once, on the thread that answers (the main thread, as the shell's IPC
/// handler answers).
struct PageReply {
  /// Resolves the page's call with the reply envelope: `{"ok":true,"value":…}`
  /// or `{"ok":false,"error":…}`.
  std::function<void(const std::string& envelope)> resolve;
  /// Rejects the page's call with a plain message: the channel itself
  /// refused the message.
  std::function<void(const std::string& message)> refuse;
};

}  // namespace scrivlet::platform
