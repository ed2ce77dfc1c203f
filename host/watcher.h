// Watching the shown project for changed documents.
#pragma once

#include <string>

#include "state.h"

namespace scrivlet {

struct Project;

/// The one project being watched.
struct ActiveWatch {
  std::string project_id;
};

/// Hooks of the registry's changing commands, called under the registry
/// lock: a change to the watched project restarts or stops its watch.
void on_project_updated(WatchState& state, const Project& project);
void on_project_deleted(WatchState& state, const std::string& project_id);

/// Stops watching; never fails.
void unwatch(WatchState& state);

}  // namespace scrivlet
