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

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* handler = static_cast<SchemeHandler*>(data);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw && *raw ? raw : "/";
  g_object_ref(request);
  (*handler)(path, [request](SchemeResponse response) {
    auto* task = new std::function<void()>([request, response = std::move(response)] {
      finish_request(request, response);
      g_object_unref(request);
    });
    // Runs at once when already on the main thread, else from its loop.
    g_main_context_invoke(nullptr, run_posted, task);
  });
}

}  // namespace

void trust_scheme(WebKitWebContext* context, const char* scheme) {
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

void serve_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler) {
  auto* stored = new SchemeHandler(std::move(handler));
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_scheme_request, stored,
      [](gpointer data) { delete static_cast<SchemeHandler*>(data); });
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
