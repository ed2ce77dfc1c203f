#include "folder_walk.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace scrivlet::folder_walk {

namespace {

constexpr std::size_t kMinFree = 4096;  // more than any one entry

/// The threads of one `list_all`. On a busy machine a thread preempted while
/// holding the shared lock stalls every other thread that wants it, so the
/// lock is taken once per hand-over, never once per folder.
class Lister {
 public:
  Lister(std::size_t stop_at, const ListOne& list_one) : stop_at_(stop_at), list_one_(list_one) {}

  /// Lists the folders of `start`, first ones first, and all below them;
  /// true when the listing stopped at `stop_at` findings.
  bool run(const std::vector<Folder*>& start, unsigned threads) {
    std::vector<std::thread> helpers;
    {
      // Helpers wait for the lock until the number of threads is known.
      std::lock_guard lock(mutex_);
      try {
        for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([this] { work({}); });
      } catch (const std::system_error&) {
        // No more threads to be had: the ones that started do the work.
      }
      threads_ = 1 + static_cast<unsigned>(helpers.size());
    }
    work({start.rbegin(), start.rend()});
    for (auto& t : helpers) t.join();
    return stopped_.load();
  }

 private:
  void work(std::vector<Folder*> mine) {
    ListingBuffer buf;
    std::vector<Folder*> found;
    for (;;) {
      if (stopped_.load(std::memory_order_relaxed)) return;
      if (mine.empty() && !take_shared(mine)) return;
      Folder* folder = mine.back();
      mine.pop_back();
      const std::size_t n = list_one_(*folder, buf, found);
      if (n > 0 && found_items_.fetch_add(n, std::memory_order_relaxed) + n >= stop_at_) {
        stop();
        return;
      }
      // Reversed, so the first sub-folder comes next: depth first keeps
      // few parent folders open at once.
      mine.insert(mine.end(), found.rbegin(), found.rend());
      found.clear();
      if (mine.size() > 1 && idle_.load(std::memory_order_relaxed) > 0) share(mine);
    }
  }

  /// Gives work to the threads that ran dry. Without a limit: the older
  /// half of `mine`, the shallowest folders, which carry the most work below
  /// them. With one, whatever is listed past the limit is wasted, and a
  /// thread far ahead of the others in walk order is mostly past it: so the
  /// next folder in walk order, which keeps the threads together.
  void share(std::vector<Folder*>& mine) {
    {
      std::lock_guard lock(mutex_);
      if (stop_at_ == std::numeric_limits<std::size_t>::max()) {
        const auto half = static_cast<std::ptrdiff_t>(mine.size() / 2);
        shared_.insert(shared_.end(), mine.begin(), mine.begin() + half);
        mine.erase(mine.begin(), mine.begin() + half);
      } else {
        shared_.push_back(mine.back());
        mine.pop_back();
      }
    }
    ready_.notify_all();
  }

  /// Waits for work from another thread; false when there is none left
  /// anywhere (every thread waiting with nothing shared) or the walk stopped.
  bool take_shared(std::vector<Folder*>& mine) {
    std::unique_lock lock(mutex_);
    idle_.store(idle_.load() + 1);
    if (idle_.load() == threads_ && shared_.empty()) {
      done_ = true;
      ready_.notify_all();
      return false;
    }
    ready_.wait(lock, [&] { return done_ || !shared_.empty(); });
    if (done_) return false;
    idle_.store(idle_.load() - 1);
    mine.push_back(shared_.back());
    shared_.pop_back();
    if (!shared_.empty()) ready_.notify_one();
    return true;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      stopped_.store(true, std::memory_order_relaxed);
    }
    ready_.notify_all();
  }

  const std::size_t stop_at_;
  const ListOne& list_one_;
  std::atomic<std::size_t> found_items_ = 0;
  std::atomic<bool> stopped_ = false;  // written under `mutex_`, read freely as a hint
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Folder*> shared_;     // handed over, under `mutex_`
  unsigned threads_ = 1;            // under `mutex_`
  bool done_ = false;               // under `mutex_`
  std::atomic<unsigned> idle_ = 0;  // written under `mutex_`, read freely as a hint
};

/// Adds to `needed`, in walk order, the folders not listed yet that the
/// recursive walk with `limit` may enter, judged by the findings known to
/// come before them (`count`; a folder not listed counts as empty). True
/// once those reach `limit`: nothing after that point is entered.
bool collect_needed(Folder& folder, std::size_t limit, std::size_t& count,
                    std::vector<Folder*>& needed, std::size_t& before_first) {
  if (!folder.listed) {
    if (needed.empty()) before_first = count;
    needed.push_back(&folder);
    return false;
  }
  std::size_t i = 0;
  for (auto& [at, sub] : folder.subfolders) {
    count += at - i;
    i = at;
    if (count >= limit || collect_needed(*sub, limit, count, needed, before_first)) return true;
  }
  count += folder.found - i;
  return count >= limit;
}

}  // namespace

std::size_t ListingBuffer::read(int fd) {
  std::size_t used = 0;
  for (;;) {
    if (size_ - used < kMinFree) grow(used);
    const long n = ::syscall(SYS_getdents64, fd, data_.get() + used, size_ - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return used;
    used += static_cast<std::size_t>(n);
  }
}

void ListingBuffer::grow(std::size_t used) {
  const std::size_t size = size_ == 0 ? 64 * 1024 : size_ * 2;
  auto bigger = std::make_unique<char[]>(size);
  std::copy_n(data_.get(), used, bigger.get());
  data_ = std::move(bigger);
  size_ = size;
}

void list_all(Folder& top, unsigned threads, std::size_t limit, const ListOne& list_one) {
  threads = std::max(threads, 1U);
  std::vector<Folder*> next = {&top};
  std::size_t stop_at = limit;
  while (Lister(stop_at, list_one).run(next, threads)) {
    next.clear();
    std::size_t count = 0, before_first = 0;
    collect_needed(top, limit, count, next, before_first);
    if (next.empty()) return;
    // Everything before the first of them is listed, so no more than this
    // many of the findings still to come can be in the walk.
    stop_at = limit - before_first;
  }
}

unsigned default_threads() { return std::clamp(std::thread::hardware_concurrency(), 1U, 4U); }

}  // namespace scrivlet::folder_walk
