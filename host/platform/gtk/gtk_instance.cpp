#include "platform/gtk/gtk_instance.h"

namespace scrivlet::platform::gtk {

namespace {

GtkApplication* claim(const std::string& name, bool& remote) {
  GtkApplication* app = gtk_application_new(name.c_str(), G_APPLICATION_HANDLES_OPEN);
  GError* error = nullptr;
  // Without a session bus GLib registers the start as one of its own, which
  // is what a start without a bus (a bare X server, a container) needs.
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    g_printerr("Scrivlet runs without single-window hand-over: %s\n", error->message);
    g_error_free(error);
    g_object_unref(app);
    return nullptr;
  }
  remote = g_application_get_is_remote(G_APPLICATION(app));
  return app;
}

}  // namespace

Instance::Instance(const std::string& name, bool may_hand_over) {
  if (name.empty() || !g_application_id_is_valid(name.c_str())) return;
  app_ = claim(name, remote_);
  if (app_ && remote_ && !may_hand_over) {
    // The owner keeps its name; this start neither reaches it nor answers.
    g_object_unref(app_);
    app_ = nullptr;
    remote_ = false;
    return;
  }
  if (app_ && !remote_) {
    g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(app_, "open", G_CALLBACK(on_open_files), this);
  }
}

// A registered application is kept to the end of the process: GLib warns
// about one finalised while still on the bus, and the bus connection goes
// with the process anyway.
Instance::~Instance() = default;

bool Instance::hand_over(const std::vector<std::string>& paths) {
  if (!app_ || !remote_) return false;
  if (paths.empty()) {
    g_application_activate(G_APPLICATION(app_));
  } else {
    std::vector<GFile*> files;
    for (const auto& path : paths) files.push_back(g_file_new_for_path(path.c_str()));
    g_application_open(G_APPLICATION(app_), files.data(), static_cast<gint>(files.size()), "");
    for (GFile* file : files) g_object_unref(file);
  }
  // The call above only queues the message; leaving now could drop it.
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  return bus != nullptr && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void Instance::on_activate(GApplication*, gpointer self) {
  auto* instance = static_cast<Instance*>(self);
  if (instance->handler_) instance->handler_({});
}

void Instance::on_open_files(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
  auto* instance = static_cast<Instance*>(self);
  std::vector<std::string> paths;
  for (gint i = 0; i < count; ++i) {
    // A start hands over local paths only; anything else has no path.
    if (gchar* path = g_file_get_path(files[i])) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  if (instance->handler_) instance->handler_(std::move(paths));
}

}  // namespace scrivlet::platform::gtk
