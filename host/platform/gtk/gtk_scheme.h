// Custom URI schemes on WebKit's web context, and the user interface
// compiled into the executable that the app's own scheme serves.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/shell.h"

namespace scrivlet::platform::gtk {

/// Lets pages treat `scheme` like https: a secure context that may be
/// fetched from across origins.
void trust_scheme(WebKitWebContext* context, const char* scheme);

/// Receives a POST request of a scheme, which it holds until `respond` (from
/// any thread) answers it.
using PostHandler = std::function<void(WebKitURISchemeRequest* request, Responder respond)>;

/// Answers every request of `scheme` through `handler`, which may respond
/// from any thread; the response is finished on the main thread. With
/// `post`, POST requests go there instead.
void serve_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler,
                  PostHandler post = {});

/// The request's path and query, as sent.
std::string request_target(WebKitURISchemeRequest* request);

/// A reader of the request's body (empty when it has none), usable from
/// another thread while the request is unanswered.
BodyReader body_reader(WebKitURISchemeRequest* request);

/// A file of the embedded user interface, or nothing.
std::optional<std::string> embedded_ui_file(const std::string& path);

}  // namespace scrivlet::platform::gtk
