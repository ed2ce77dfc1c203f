/*
 * Shows GTK message, confirm and file-chooser dialogs, runs WebKit printing and passes links to
 * xdg-open. Dialogs that return an answer go through run_dialog, which connects the response
 * signal, makes the dialog modal and shows it without blocking. When a response arrives, the
 * caller's callback runs and the widget is destroyed. Responses are turned into an index, a bool
 * or an optional path before reaching callers.
 */
#include "platform/gtk/gtk_dialogs.h"

#include "platform/gtk/gtk_shared.h"

namespace scrivlet::platform::gtk {

namespace {

using DialogDone = std::function<void(GtkDialog*, int)>;

// Any response other than Accept, or a chooser with no local filename, gives nothing.
std::optional<std::string> chosen_file(GtkDialog* dialog, int response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  if (!name) return std::nullopt;
  std::string path = name;
  g_free(name);
  return path;
}

// Shows a dialog without a nested main loop; `done` runs once with the response.
void run_dialog(GtkWidget* dialog, DialogDone done) {
  // The callback is copied to the heap and freed by the closure's destroy notifier when the
  // handler goes away with the dialog. The dialog is destroyed right after the callback runs, so
  // each dialog answers once.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        (*static_cast<DialogDone*>(data))(d, response);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new DialogDone(std::move(done)),
      [](gpointer data, GClosure*) { delete static_cast<DialogDone*>(data); }, GConnectFlags(0));
  // Modal only; the caller's code continues straight after the dialog is shown.
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog)))
    redraw_after(dialog, "unmap", parent);
  gtk_widget_show_all(dialog);
}

}  // namespace

// Not passed through run_dialog: no caller needs the answer, so any response simply destroys the
// dialog.
void show_message(GtkWindow* parent, const std::string& title, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  if (parent) redraw_after(dialog, "unmap", parent);
  gtk_widget_show_all(dialog);
}

void show_message_box(GtkWindow* parent, const MessageBox& box, std::function<void(int)> answer) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  switch (box.kind) {
    case MessageKind::Info:
      type = GTK_MESSAGE_INFO;
      break;
    case MessageKind::Warning:
      type = GTK_MESSAGE_WARNING;
      break;
    case MessageKind::Error:
      type = GTK_MESSAGE_ERROR;
      break;
    case MessageKind::Question:
      type = GTK_MESSAGE_QUESTION;
      break;
  }
  // The first paragraph is the dialog's headline, the rest its details.
  const auto split = box.text.find("\n\n");
  // A text of "Save?\n\nChanges are lost." gives the headline "Save?" and the details "Changes are
  // lost.". With no blank line, substr(0, npos) takes the whole text and there are no details.
  const std::string headline = box.text.substr(0, split);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             GTK_BUTTONS_NONE, "%s", headline.c_str());
  if (split != std::string::npos)
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             box.text.substr(split + 2).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  for (size_t i = 0; i < box.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.buttons[i].c_str(), static_cast<int>(i));
  // Response 0 is the first button, so Enter chooses it.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  run_dialog(dialog, [answer = std::move(answer)](GtkDialog*, int response) {
    // Buttons use the response ids 0 to n-1. GTK's own responses are negative, such as the one
    // sent when the dialog is closed, and all of them become -1.
    answer(response >= 0 ? response : -1);
  });
}

void ask_confirm(GtkWindow* parent, const std::string& title, const std::string& text,
                 std::function<void(bool)> answer) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_OK_CANCEL, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  run_dialog(dialog, [answer = std::move(answer)](GtkDialog*, int response) {
    // Cancel and closing the window both give false.
    answer(response == GTK_RESPONSE_OK);
  });
}

void ask_folder(GtkWindow* parent, const std::string& title, const std::string& start,
                std::function<void(std::optional<std::string>)> answer) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
      "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  // With an empty start, GTK's default folder is used.
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  run_dialog(dialog, [answer = std::move(answer)](GtkDialog* d, int response) {
    answer(chosen_file(d, response));
  });
}

void ask_save_file(GtkWindow* parent, const std::string& title, const std::string& suggested_name,
                   const std::optional<FileFilter>& filter,
                   std::function<void(std::optional<std::string>)> answer) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested_name.c_str());
  if (filter) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter->name.c_str());
    // An extension of "md" becomes the pattern "*.md". Only this one filter is offered, and the
    // chooser takes over the new filter.
    gtk_file_filter_add_pattern(f, ("*." + filter->extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
  }
  run_dialog(dialog, [answer = std::move(answer)](GtkDialog* d, int response) {
    answer(chosen_file(d, response));
  });
}

void print_page(WebKitWebView* view, GtkWindow* window) {
  WebKitPrintOperation* print = webkit_print_operation_new(view);
  // The operation is unreferenced as soon as this call returns.
  webkit_print_operation_run_dialog(print, window);
  g_object_unref(print);
}

void open_with_desktop(const std::string& url) {
  const gchar* argv[] = {"xdg-open", url.c_str(), nullptr};
  GError* error = nullptr;
  // The program is searched on PATH and runs detached. Only a failure to start it is reported; its
  // exit status is never checked.
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                     nullptr, nullptr, &error)) {
    g_printerr("cannot open %s: %s\n", url.c_str(), error->message);
    g_error_free(error);
  }
}

}  // namespace scrivlet::platform::gtk
