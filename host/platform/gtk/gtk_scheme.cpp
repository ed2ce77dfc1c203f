#include "platform/gtk/gtk_scheme.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <functional>

#include "platform/gtk/gtk_shared.h"

extern "C" GResource* scrivlet_ui_get_resource(void);

namespace scrivlet::platform::gtk {

namespace {

void finish_request(WebKitURISchemeRequest* request, const SchemeResponse& r) {
  GInputStream* stream = nullptr;
  gint64 length = 0;
  if (r.file && *r.file) {
    // The web view reads the file as it takes it; the stream closes it.
    stream = g_unix_input_stream_new(r.file->release(), TRUE);
    length = static_cast<gint64>(r.file_size);
  } else {
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    length = static_cast<gint64>(r.body.size());
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, r.status, nullptr);
  if (!r.content_type.empty())
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!r.content_type.empty())
    soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

struct Handlers {
  SchemeHandler get;
  PostHandler post;
};

// Answers the request once; holds it until then.
Responder responder_for(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return [request](SchemeResponse response) {
    auto* task = new std::function<void()>([request, response = std::move(response)] {
      finish_request(request, response);
      g_object_unref(request);
    });
    // Runs at once when already on the main thread, else from its loop.
    g_main_context_invoke(nullptr, run_posted, task);
  };
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* handlers = static_cast<Handlers*>(data);
  if (handlers->post && g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") == 0)
    return handlers->post(request, responder_for(request));
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw && *raw ? raw : "/";
  handlers->get(path, responder_for(request));
}

}  // namespace

void trust_scheme(WebKitWebContext* context, const char* scheme) {
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

void serve_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler,
                  PostHandler post) {
  auto* stored = new Handlers{std::move(handler), std::move(post)};
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_scheme_request, stored,
      [](gpointer data) { delete static_cast<Handlers*>(data); });
}

std::string request_target(WebKitURISchemeRequest* request) {
  // The path alone leaves out the query, so the target is cut from the URI.
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const auto authority = uri.find("://");
  if (authority == std::string::npos) return "/";
  const auto path = uri.find('/', authority + 3);
  std::string target = path == std::string::npos ? "/" : uri.substr(path);
  return target.substr(0, target.find('#'));
}

BodyReader body_reader(WebKitURISchemeRequest* request) {
  // WebKit hands the body over as a stream over what the page sent. With
  // 2.50, asking for the body of a request the page sent with a Blob crashed
  // the process in a trial; the bridge sends text, and only requests that
  // passed its gate get here. The reader may end on a worker; the stream,
  // and WebKit's data under it, are let go of on the main thread.
  std::shared_ptr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request),
                                       [](GInputStream* s) {
                                         if (s)
                                           g_main_context_invoke(
                                               nullptr,
                                               [](gpointer stream) {
                                                 g_object_unref(stream);
                                                 return G_SOURCE_REMOVE;
                                               },
                                               s);
                                       });
  return [stream](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
    if (!stream) return 0;
    GError* error = nullptr;
    const gssize n =
        g_input_stream_read(stream.get(), buffer.data(), buffer.size(), nullptr, &error);
    if (n < 0) {
      std::string message = error ? error->message : "unreadable";
      g_clear_error(&error);
      return std::unexpected(message);
    }
    return static_cast<std::size_t>(n);
  };
}

std::optional<std::string> embedded_ui_file(const std::string& path) {
  std::string key = "/dev/scrivlet/ui/" + path;
  GBytes* bytes = g_resource_lookup_data(scrivlet_ui_get_resource(), key.c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string content(data, size);
  g_bytes_unref(bytes);
  return content;
}

}  // namespace scrivlet::platform::gtk
