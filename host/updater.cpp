#include "updater.h"

#include <cstdio>
#include <thread>

namespace scrivlet::updater {

namespace {

void start_check(UpdateState& state) {
  if (state.check_running.exchange(true)) return;
  std::thread([&state] {
    std::fputs("[updater] update check skipped: no release feed is configured\n", stderr);
    state.check_running = false;
  }).detach();
}

}  // namespace

void start_startup_check(UpdateState& state) { start_check(state); }

void start_menu_check(UpdateState& state) { start_check(state); }

}  // namespace scrivlet::updater
