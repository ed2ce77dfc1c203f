// The walk of a project's folders that the Markdown scan and the file index
// share. It spends nearly all its time in the kernel, listing folders, so
// folders are listed by several threads at once; each folder's findings are
// kept apart and put together at the end in the order of one recursive
// depth-first walk in listing order, so the result does not depend on the
// number of threads.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "safe_open.h"
#include "utf8.h"

namespace scrivlet::folder_walk {

/// A reusable listing buffer. Room for several hundred entries, so most
/// folders take one read that fills and one that says the listing is over.
class ListingBuffer {
 public:
  /// Reads the whole listing of `fd`; the byte count. An error mid-listing
  /// keeps what was read.
  std::size_t read(int fd);
  const char* data() const { return data_.get(); }

 private:
  void grow(std::size_t used);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

/// A folder of the walk. Until it is listed it holds what opens it: its
/// parent's descriptor, shared by its siblings and open until the last of
/// them is opened, and its own name there.
struct Folder {
  virtual ~Folder() = default;
  /// "/"-joined from the top, names with invalid UTF-8 replaced; "" for the top.
  std::string rel;
  std::shared_ptr<safe_open::Fd> parent;
  std::string raw_name;
  bool listed = false;
  /// The number of its own findings, once listed.
  std::size_t found = 0;
  /// The sub-folders to walk, each with the number of the folder's own
  /// findings met before it in the listing.
  std::vector<std::pair<std::size_t, std::unique_ptr<Folder>>> subfolders;
};

/// Lists one folder: fills in its findings and sub-folders, appends the
/// sub-folders to `found` and answers the number of its findings.
using ListOne = std::function<std::size_t(Folder&, ListingBuffer&, std::vector<Folder*>& found)>;

/// Lists `top` and every folder below it that a recursive depth-first walk
/// with `limit` findings would enter, on `threads` threads. Each thread
/// works through a stack of its own and hands over part of it only when
/// another thread has run dry, so the shared lock is taken once per
/// hand-over, not once per folder.
///
/// Threads that list ahead of the others may find `limit` findings before
/// the folders that come first are listed. Then the listing stops, the
/// folders that the recursive walk may still enter are worked out from
/// what is known, and those are listed next, until none is left. Some
/// folders past the limit may be listed as well: leaving them out is the
/// caller's part, as in `walk`.
void list_all(Folder& top, unsigned threads, std::size_t limit, const ListOne& list_one);

/// One thread per core, at most four: beyond that the disk, not the
/// threads, sets the pace.
unsigned default_threads();

/// What a walk looks for. `Items` holds one folder's findings. A finder may
/// also have `expect(items, rel, files, name_bytes)`, told before a folder's
/// files are taken how many regular files (at most) its listing holds and
/// the length of their names.
template <class F>
concept Finder = requires(const F& f, typename F::Items& items, std::string_view text,
                          const char* raw_name, int dir_fd) {
  { items.size() } -> std::convertible_to<std::size_t>;
  /// Whether to walk a sub-folder, by its name and its path from the top.
  { f.enter(text, text) } -> std::same_as<bool>;
  /// Looks at a regular file of the folder `rel` open as `dir_fd`.
  f.take(dir_fd, text, raw_name, items);
};

namespace detail {

template <class Items>
struct Node : Folder {
  Items items;
};

template <Finder F>
std::size_t list_one(const F& finder, Folder& folder, ListingBuffer& buf,
                     std::vector<Folder*>& found) {
  using N = Node<typename F::Items>;
  auto& node = static_cast<N&>(folder);
  node.listed = true;
  // The kernel is handed a copy on the stack: reading the name from the
  // heap, where it was written long before, took about a twentieth of the
  // walk on a virtual machine.
  char open_name[NAME_MAX + 1];
  std::memcpy(open_name, node.raw_name.c_str(), node.raw_name.size() + 1);
  // O_NOFOLLOW: the folder may have been swapped for a link since it was
  // listed; links are never followed.
  const int fd =
      ::openat(node.parent->get(), open_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  node.parent.reset();
  node.raw_name = std::string();
  if (fd < 0) return node.found = 0;
  auto self = std::make_shared<safe_open::Fd>(fd);
  const std::size_t used = buf.read(fd);
  if constexpr (requires(typename F::Items & items) { finder.expect(items, node.rel, 0, 0); }) {
    // What the listing holds, so that the findings are stored without
    // growing step by step.
    std::size_t files = 0, name_bytes = 0;
    for (std::size_t off = 0; off < used;) {
      const auto* d = reinterpret_cast<const dirent64*>(buf.data() + off);
      off += d->d_reclen;
      if (d->d_type == DT_REG || d->d_type == DT_UNKNOWN)
        ++files, name_bytes += std::strlen(d->d_name);
    }
    finder.expect(node.items, node.rel, files, name_bytes);
  }
  for (std::size_t off = 0; off < used;) {
    const auto* d = reinterpret_cast<const dirent64*>(buf.data() + off);
    off += d->d_reclen;
    const std::string_view raw(d->d_name);
    if (raw == "." || raw == "..") continue;
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems do not report types in listings.
      struct stat st {};
      if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      const std::string name = utf8::lossy(raw);
      std::string rel = node.rel.empty() ? name : node.rel + "/" + name;
      if (!finder.enter(name, rel)) continue;
      auto sub = std::make_unique<N>();
      sub->rel = std::move(rel);
      sub->parent = self;
      sub->raw_name = raw;
      found.push_back(sub.get());
      node.subfolders.emplace_back(node.items.size(), std::move(sub));
    } else if (type == DT_REG) {
      finder.take(fd, node.rel, d->d_name, node.items);
    }
  }
  return node.found = node.items.size();
}

/// Hands the findings out in depth-first listing order, stopping as one
/// recursive walk with the same limit would, and lets go of the folders it
/// does not enter: they may still hold their parents' descriptors.
template <Finder F, class Emit>
class Gather {
 public:
  Gather(std::size_t limit, Emit& emit) : limit_(limit), emit_(emit) {}

  void folder(Node<typename F::Items>& node) {
    auto& subs = node.subfolders;
    std::size_t i = 0;
    for (std::size_t k = 0; k < subs.size(); ++k) {
      for (; i < subs[k].first; ++i) {
        if (!one(node, i)) {
          subs.erase(subs.begin() + static_cast<std::ptrdiff_t>(k), subs.end());
          return;
        }
      }
      if (count_ < limit_)
        folder(static_cast<Node<typename F::Items>&>(*subs[k].second));
      else
        subs[k].second.reset();
    }
    for (; i < node.items.size(); ++i)
      if (!one(node, i)) return;
  }

 private:
  /// Emits one finding; false when the limit ends the folder's walk there.
  bool one(Node<typename F::Items>& node, std::size_t i) {
    emit_(std::string_view(node.rel), node.items, i);
    return ++count_ < limit_;
  }

  const std::size_t limit_;
  Emit& emit_;
  std::size_t count_ = 0;
};

}  // namespace detail

/// Walks the folder open as `top_fd` (any descriptor of it) without ever
/// following a link, on `threads` threads (0: `default_threads()`), and
/// calls `emit(rel, items, i)` for each finding in the order of one
/// recursive depth-first walk in listing order.
///
/// With a `limit`, the walk stops where that recursive walk would: no
/// folder is entered once `limit` findings are out, and the walk of each
/// folder still being listed ends right after its next finding (so at most
/// one finding per open folder goes past `limit`).
///
/// Answers the walked folders, which hold the findings: `emit` may keep
/// references to them for as long as the answer lives.
template <Finder F, class Emit>
[[nodiscard]] std::unique_ptr<Folder> walk(
    int top_fd, const F& finder, unsigned threads, Emit emit,
    std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  auto top = std::make_unique<detail::Node<typename F::Items>>();
  if (limit == 0) return top;
  // The top is opened again relative to itself, like any other folder.
  top->parent = std::make_shared<safe_open::Fd>(::fcntl(top_fd, F_DUPFD_CLOEXEC, 0));
  top->raw_name = ".";
  list_all(*top, threads == 0 ? default_threads() : threads, limit,
           [&finder](Folder& f, ListingBuffer& buf, std::vector<Folder*>& found) {
             return detail::list_one(finder, f, buf, found);
           });
  detail::Gather<F, Emit>(limit, emit).folder(*top);
  return top;
}

}  // namespace scrivlet::folder_walk
