/*
 * Turns desktop file drags over a window's web view into "drag-drop" events for that window's
 * page. Two flags on Window track the state: dragging decides between "enter" and "over" and
 * whether a "leave" is sent, and drop_pending marks data asked for by a drop. Drags without a
 * uri-list target are declined, and GTK passes those on to the web view's own handling.
 */
#include "platform/gtk/gtk_drop.h"

#include <nlohmann/json.hpp>

namespace scrivlet::platform::gtk {

namespace {

using nlohmann::json;

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool carries_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  return false;
}

// Payloads look like {"type":"enter","paths":[]}; only "drop" fills in paths.
void emit_drag(Window* window, const char* type, const json& paths = json::array()) {
  json payload = {{"type", type}, {"paths", paths}};
  window->shell->emit(window->label, "drag-drop", payload.dump());
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                        gpointer data) {
  auto* window = static_cast<Window*>(data);
  // Returning FALSE leaves drags from inside the page to the web view.
  if (!carries_files(context)) return FALSE;
  emit_drag(window, window->dragging ? "over" : "enter");
  window->dragging = true;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (!window->dragging) return;
  window->dragging = false;
  emit_drag(window, "leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (!carries_files(context)) return FALSE;
  window->drop_pending = true;
  // The paths arrive later in drag-data-received. drop_pending lets that handler tell this data
  // from data the web view requested.
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (!window->drop_pending) return;
  window->drop_pending = false;
  window->dragging = false;
  json paths = json::array();
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // URIs that are not local files give no filename and are left out.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.push_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  emit_drag(window, "drop", paths);
  gtk_drag_finish(context, TRUE, FALSE, time);
  // Stops the web view's own handler from also acting on this drop.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace

void accept_file_drops(Window& window) {
  GtkWidget* view = GTK_WIDGET(window.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &window);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &window);
}

}  // namespace scrivlet::platform::gtk
