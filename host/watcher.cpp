#include "watcher.h"

#include "projects.h"

namespace scrivlet {

WatchState::WatchState() = default;
WatchState::~WatchState() = default;

void unwatch(WatchState& state) {
  auto guard = state.active.lock();
  guard->reset();
}

void on_project_updated(WatchState& state, const Project& project) {
  auto guard = state.active.lock();
  if (*guard && (*guard)->project_id == project.id && !project.enabled) guard->reset();
}

void on_project_deleted(WatchState& state, const std::string& project_id) {
  auto guard = state.active.lock();
  if (*guard && (*guard)->project_id == project_id) guard->reset();
}

}  // namespace scrivlet
