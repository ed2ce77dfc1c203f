/*
 * Builds the main window's GTK menu bar from an AppMenu and describes it back as JSON for tests.
 * Each item gets a heap MenuAction, freed when its signal closure goes away, and on_menu_activate
 * dispatches on it. App items go to the menu's on_item callback by id, while standard items run
 * window or editing actions here. build_menubar also fills menu.own_items, which the test channel
 * uses to activate items by id, so it must run before those requests arrive.
 */
#include "platform/gtk/gtk_menu.h"

namespace scrivlet::platform::gtk {

namespace {

using nlohmann::json;

// A copy of the item is kept, so the action does not depend on the AppMenu's item lists staying as
// they are.
struct MenuAction {
  const AppMenu* menu;
  Window* window;
  MenuItem item;
};

const char* standard_label(StandardItem kind) {
  switch (kind) {
    case StandardItem::Quit:
      return "Quit";
    case StandardItem::CloseWindow:
      return "Close Window";
    case StandardItem::Undo:
      return "Undo";
    case StandardItem::Redo:
      return "Redo";
    case StandardItem::Cut:
      return "Cut";
    case StandardItem::Copy:
      return "Copy";
    case StandardItem::Paste:
      return "Paste";
    case StandardItem::SelectAll:
      return "Select All";
    case StandardItem::Fullscreen:
      return "Toggle Fullscreen";
    case StandardItem::Minimize:
      return "Minimize";
    case StandardItem::Maximize:
      return "Maximize";
    default:
      return "";
  }
}

const char* standard_accelerator(StandardItem kind) {
  switch (kind) {
    case StandardItem::Quit:
      return "<Control>q";
    case StandardItem::CloseWindow:
      return "<Control>w";
    case StandardItem::Undo:
      return "<Control>z";
    case StandardItem::Redo:
      return "<Control><Shift>z";
    case StandardItem::Cut:
      return "<Control>x";
    case StandardItem::Copy:
      return "<Control>c";
    case StandardItem::Paste:
      return "<Control>v";
    case StandardItem::SelectAll:
      return "<Control>a";
    case StandardItem::Fullscreen:
      return "F11";
    default:
      return "";
  }
}

// "CmdOrCtrl+N" in GTK's accelerator syntax.
std::string gtk_accelerator(const std::string& spec) {
  // Every part before the last '+' is a modifier, and the last part is the key, lowercased.
  // "CmdOrCtrl+Shift+N" becomes "<Control><Shift>n". Unknown modifiers are dropped, and an empty
  // spec gives "".
  std::string result;
  size_t start = 0;
  for (;;) {
    size_t plus = spec.find('+', start);
    std::string part =
        spec.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    // The key is lowercased, so the parse yields the lowercase keyval, and any Shift has to be
    // spelled out.
    if (plus == std::string::npos) {
      for (auto& c : part) c = static_cast<char>(g_ascii_tolower(c));
      return result + part;
    }
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control")
      result += "<Control>";
    else if (part == "Shift")
      result += "<Shift>";
    else if (part == "Alt")
      result += "<Alt>";
    start = plus + 1;
  }
}

// The platform has no such item (they belong to other desktops).
bool absent_here(StandardItem kind) {
  return kind == StandardItem::Services || kind == StandardItem::Hide ||
         kind == StandardItem::HideOthers || kind == StandardItem::ShowAll;
}

void on_menu_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<MenuAction*>(data);
  GtkWindow* window = action->window->window;
  WebKitWebView* view = action->window->view;
  auto edit = [view](const char* command) {
    webkit_web_view_execute_editing_command(view, command);
  };
  // Separators and items the platform lacks never get a widget, so they end in the default case.
  switch (action->item.standard) {
    case StandardItem::None:
      if (action->menu->on_item) action->menu->on_item(action->item.id);
      break;
    case StandardItem::About:
      gtk_show_about_dialog(window, "program-name", g_get_application_name(), nullptr);
      break;
    // The menu bar is the main window's, and the app ends with that window:
    // quitting is closing it, so its page can keep unsaved edits from going.
    case StandardItem::Quit:
    case StandardItem::CloseWindow:
      close_window(window);
      break;
    case StandardItem::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardItem::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardItem::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardItem::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardItem::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardItem::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardItem::Fullscreen: {
      // The current state is read from GDK, because GTK offers only separate calls for fullscreen
      // and unfullscreen.
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
      if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(window);
      else
        gtk_window_fullscreen(window);
      break;
    }
    case StandardItem::Minimize:
      gtk_window_iconify(window);
      break;
    case StandardItem::Maximize:
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      break;
    default:
      break;
  }
}

}  // namespace

// The accel group is attached to the window so that item shortcuts work while the menus are
// closed.
GtkWidget* build_menubar(AppMenu& menu, Window& window) {
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window.window, accel);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : menu.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accel);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    redraw_after(items, "unmap", window.window);
    // A separator is only queued after a visible item and only appended before the next one.
    // Leading, repeated and trailing separators therefore never appear, for example with items
    // skipped by absent_here.
    GtkWidget* pending_separator = nullptr;
    bool any = false;
    for (const auto& item : submenu.items) {
      if (absent_here(item.standard)) continue;
      if (item.standard == StandardItem::Separator) {
        if (any && !pending_separator) pending_separator = gtk_separator_menu_item_new();
        continue;
      }
      if (pending_separator) gtk_menu_shell_append(GTK_MENU_SHELL(items), pending_separator);
      pending_separator = nullptr;
      std::string label = item.label.empty() ? standard_label(item.standard) : item.label;
      GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
      std::string accelerator = item.standard == StandardItem::None
                                    ? gtk_accelerator(item.accelerator)
                                    : standard_accelerator(item.standard);
      guint key = 0;
      GdkModifierType mods{};
      // If parsing fails, key stays 0, so no shortcut is added.
      if (!accelerator.empty()) gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
      if (key) gtk_widget_add_accelerator(widget, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
      // new MenuAction is released by the closure notifier when the widget's handler is dropped.
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(on_menu_activate), new MenuAction{&menu, &window, item},
          [](gpointer data, GClosure*) { delete static_cast<MenuAction*>(data); },
          GConnectFlags(0));
      // A later item with the same id replaces the earlier entry.
      if (item.standard == StandardItem::None) menu.own_items[item.id] = widget;
      gtk_menu_shell_append(GTK_MENU_SHELL(items), widget);
      any = true;
    }
    // A trailing separator that was never appended is still floating, so it is sunk and released
    // here rather than kept.
    if (pending_separator) g_object_ref_sink(pending_separator), g_object_unref(pending_separator);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // The window holds its own reference to the group from gtk_window_add_accel_group.
  g_object_unref(accel);
  return bar;
}

json describe_menubar(GtkWindow* window) {
  json result = json::array();
  // Assumes the window's child is a box whose first child is the menu bar; without a box, the
  // result is empty.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  if (!GTK_IS_BOX(box)) return result;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  GtkWidget* bar = GTK_WIDGET(children->data);
  g_list_free(children);
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* t = tops; t; t = t->next) {
    json items = json::array();
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data));
    GList* entries = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* e = entries; e; e = e->next) {
      // Separators appear as "-" between the item labels.
      if (GTK_IS_SEPARATOR_MENU_ITEM(e->data)) {
        items.push_back("-");
        continue;
      }
      items.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(e->data)));
    }
    g_list_free(entries);
    result.push_back(
        {{"title", gtk_menu_item_get_label(GTK_MENU_ITEM(t->data))}, {"items", items}});
  }
  g_list_free(tops);
  return result;
}

}  // namespace scrivlet::platform::gtk
