// One window per registry: the first start answers on the session bus under
// its instance name (GApplication's D-Bus activation), later starts hand it
// their paths and leave.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace scrivlet::platform::gtk {

class Instance {
 public:
  /// Claims `name` on the session bus; an empty name, or no session bus at
  /// all, leaves this start alone with its own window. With `may_hand_over`
  /// false, a name already taken is left to its owner and this start runs
  /// alone too.
  Instance(const std::string& name, bool may_hand_over);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  /// Another start owns the name: this one only hands over.
  bool remote() const { return remote_; }

  /// Gives the running start the paths (none: it only comes to the front)
  /// and waits until the message has left. False when it could not be sent.
  bool hand_over(const std::vector<std::string>& paths);

  /// Receives, on the main thread, the paths each later start hands over
  /// (an empty list when a start had none).
  void on_open(std::function<void(std::vector<std::string>)> handler) {
    handler_ = std::move(handler);
  }

 private:
  static void on_activate(GApplication*, gpointer self);
  static void on_open_files(GApplication*, GFile** files, gint count, gchar*, gpointer self);

  GtkApplication* app_ = nullptr;
  bool remote_ = false;
  std::function<void(std::vector<std::string>)> handler_;
};

}  // namespace scrivlet::platform::gtk
