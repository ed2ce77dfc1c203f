// The application state objects. Each is created once and shared by
// reference with every command and scheme handler that needs it.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "lock.h"

namespace scrivlet {

struct ActiveWatch;  // watcher.h

struct AppState {
  explicit AppState(std::filesystem::path path) : config_path(std::move(path)) {}
  /// The registry file, fixed for the life of the process.
  const std::filesystem::path config_path;
  /// Serialises every read-modify-write of the registry file.
  PoisonMutex registry_lock;
};

struct WatchState {
  WatchState();
  ~WatchState();
  PoisonLock<std::unique_ptr<ActiveWatch>> active;
};

struct PreviewState {
  /// Print preview documents by preview id.
  PoisonLock<std::map<std::string, std::string>> documents;
};

struct UpdateState {
  std::atomic<bool> unsaved{false};
  std::atomic<bool> check_running{false};
};

}  // namespace scrivlet
