// The host's half of the IPC channel, the same for every toolkit: which
// messages are let through, where the bridge's dialogs go, and the shape of
// the reply the page's bridge script unwraps. A backend only carries the
// message in and the reply out (see `Shell::answer_page_message`).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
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

/// The path under the app's own origin to which the bridge posts uploads:
/// "<prefix><command>?<percent-encoded JSON arguments>".
inline constexpr char kUploadPrefix[] = "/__bridge/upload/";

/// The header that carries the gate's token with an upload.
inline constexpr char kUploadTokenHeader[] = "X-Scrivlet-Token";

/// Reads the next bytes of an upload's body into `buffer`: how many, 0 at
/// its end, or why it cannot. Blocks; one thread at a time may read.
using BodyReader = std::function<std::expected<std::size_t, std::string>(std::span<char> buffer)>;

/// One upload as the page's bridge posted it: a command whose one large text
/// argument travels as the raw body of a request to the app's own scheme,
/// instead of inside a JSON message that is built, copied and parsed whole.
struct PageUpload {
  /// The request's path and query, still percent-encoded.
  std::string target;
  /// The value of the token header; empty without one.
  std::string token;
  /// The address the main window shows; empty when it shows none.
  std::string main_page;
  /// The request came from the main window's own web view.
  bool from_main_view = false;
  /// Opens the body, on the thread that answers the upload and only for
  /// an upload that is let through.
  std::function<BodyReader()> open_body;
};

}  // namespace scrivlet::platform
