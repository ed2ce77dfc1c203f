// The watcher on a large tree: time to start watching against
// `inotifywait -r` on the same tree, the watches placed, and the latency
// from a write to the reported change.
//
//   watch_bench TREE [RUNS] [SAMPLES]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "markdown.h"
#include "projects.h"
#include "watcher.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Nearest rank with rounding: for 7 values at p 0.5, i is (0.5*6+0.5) truncated to 3, the fourth
// smallest; for 200 values at p 0.95, i is 189.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Milliseconds from spawning inotifywait until it says its watches are
// established; the count of watches comes from its own message.
double time_inotifywait(const std::string& tree, const std::vector<std::string>& extra) {
  // The child's stderr goes into the pipe, its stdout to /dev/null, and it does not keep the read
  // end. Returns -1 if the pipe or the spawn fails, or if stderr closes before the message
  // appears.
  int err[2];
  if (pipe(err) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> args = {"inotifywait", "-r", "-m", "-e",
                                   "create,delete,modify,attrib,move"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(tree);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const auto start = Clock::now();
  if (posix_spawnp(&pid, "inotifywait", &actions, nullptr, argv.data(), environ) != 0) return -1;
  // Without closing the parent's write end, read would never see end of file and the loop could
  // block after the child exits.
  close(err[1]);
  std::string seen;
  char buf[512];
  double ms = -1;
  // The message is searched in everything read so far, because it may arrive split across reads.
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) {
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find("Watches established.") != std::string::npos) {
      ms = Ms(Clock::now() - start).count();
      break;
    }
  }
  // With -m, inotifywait would keep monitoring forever, so it is stopped once timed.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(err[0]);
  posix_spawn_file_actions_destroy(&actions);
  return ms;
}

// Shared between the watcher's callback and the latency loop; the mutex guards paths and last, and
// last holds the time of the most recent callback.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable cv;
  std::set<std::string> paths;
  Clock::time_point last;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: watch_bench TREE [RUNS] [SAMPLES]\n");
    return 2;
  }
  const std::filesystem::path tree = argv[1];
  const int runs = argc > 2 ? std::stoi(argv[2]) : 7;
  const int samples = argc > 3 ? std::stoi(argv[3]) : 200;

  scrivlet::Project project;
  project.id = "bench";
  project.folder_path = tree.string();

  // inotifywait -r watches each of these folders plus the tree itself, hence folders + 1 in the
  // report.
  std::size_t folders = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(tree);
       it != std::filesystem::recursive_directory_iterator(); ++it)
    if (it->is_directory()) ++folders;
  std::printf("tree: %s, %zu folders below it\n", tree.c_str(), folders);

  // Warm the cache once, then alternate the two so neither gets a colder tree.
  (void)scrivlet::start_watch(project, {});
  time_inotifywait(tree, {});
  std::vector<double> ours, plain, skipping;
  std::size_t watches = 0;
  for (int i = 0; i < runs; ++i) {
    // Only start_watch is timed; its failure is checked after the clock stops.
    const auto start = Clock::now();
    auto watch = scrivlet::start_watch(project, {});
    ours.push_back(Ms(Clock::now() - start).count());
    if (!watch) {
      std::fprintf(stderr, "watch failed: %s\n", watch.error().error.c_str());
      return 1;
    }
    watches = (*watch)->watch_count();
    // The watch is dropped before inotifywait runs, so the two never hold watches on the tree at
    // the same time.
    watch->reset();
    plain.push_back(time_inotifywait(tree, {}));
    // The same folders skipped as ours, for a like-for-like count.
    skipping.push_back(time_inotifywait(
        tree, {"--exclude",
               "/(\\.git|\\.tmp|Pods|dist|build|\\.idea|node_modules|\\.gradle|\\.vscode|\\.cache|"
               "__pycache__)(/|$)"}));
  }
  std::printf("start watching (ms, median / min of %d runs):\n", runs);
  std::printf("  scrivlet watcher          %8.1f / %8.1f   %zu watches\n", percentile(ours, 0.5),
              *std::min_element(ours.begin(), ours.end()), watches);
  std::printf("  inotifywait -r            %8.1f / %8.1f   every folder (%zu watches)\n",
              percentile(plain, 0.5), *std::min_element(plain.begin(), plain.end()), folders + 1);
  std::printf("  inotifywait -r --exclude  %8.1f / %8.1f   same folders skipped\n",
              percentile(skipping, 0.5), *std::min_element(skipping.begin(), skipping.end()));
  std::printf("  ratio scrivlet / inotifywait -r: %.2f, / with --exclude: %.2f\n",
              percentile(ours, 0.5) / percentile(plain, 0.5),
              percentile(ours, 0.5) / percentile(skipping, 0.5));

  // Latency: one write at a time to a document somewhere in the tree, the
  // next only after the previous one was reported.
  std::vector<std::string> docs;
  // Skips the folders the exclusion rule names, and keeps .md paths relative to the tree so they
  // can be matched against reported paths.
  for (auto it = std::filesystem::recursive_directory_iterator(tree);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->is_directory() &&
        scrivlet::markdown::is_excluded_dir(it->path().filename().string(), "", {})) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().extension() == ".md")
      docs.push_back(std::filesystem::relative(it->path(), tree).string());
  }
  Arrivals arrivals;
  auto watch = scrivlet::start_watch(project, [&](const scrivlet::DocsChanged& changed) {
    // The time is taken before the lock, so waiting on the mutex does not add to the latency.
    const auto now = Clock::now();
    std::lock_guard lock(arrivals.mutex);
    arrivals.paths.insert(changed.paths.begin(), changed.paths.end());
    arrivals.last = now;
    arrivals.cv.notify_all();
  });
  if (!watch) return 1;
  // A fixed seed picks the same sequence of documents on every run.
  std::mt19937 random(42);
  std::vector<double> latency;
  int lost = 0;
  for (int i = 0; i < samples; ++i) {
    const std::string& doc = docs[random() % docs.size()];
    {
      // Cleared before each write, so a late report of an earlier sample cannot satisfy this one.
      std::lock_guard lock(arrivals.mutex);
      arrivals.paths.clear();
    }
    const auto written = Clock::now();
    // The temporary stream closes at the end of the statement, so the write is flushed before the
    // wait starts.
    std::ofstream(tree / doc) << "# sample " << i << "\n";
    std::unique_lock lock(arrivals.mutex);
    // The predicate is checked under the lock, so a report that arrives before the wait starts, or
    // a spurious wake, is handled; after 5 s the sample counts as lost.
    if (!arrivals.cv.wait_for(lock, std::chrono::seconds(5),
                              [&] { return arrivals.paths.contains(doc); })) {
      ++lost;
      continue;
    }
    // Measured to the latest callback seen, not necessarily the one that named this document.
    latency.push_back(Ms(arrivals.last - written).count());
  }
  std::printf("write to event (ms, %zu samples, %d lost): p50 %.1f  p95 %.1f  max %.1f\n",
              latency.size(), lost, percentile(latency, 0.5), percentile(latency, 0.95),
              *std::max_element(latency.begin(), latency.end()));
  // Any lost sample makes the exit status 1.
  return lost == 0 ? 0 : 1;
}
