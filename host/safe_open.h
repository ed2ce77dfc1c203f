// Opening project files so that the kernel itself keeps every open inside the
// project folder. A textual check followed by an open by path leaves a window
// in which a folder can be swapped for a link that leads out of the project;
// resolving beneath the folder's own descriptor closes that window.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace scrivlet::safe_open {

/// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

/// The path through which the kernel reaches the file open as `fd` again,
/// for calls that take a path: the very file, wherever it has moved, and
/// also through a path-only descriptor, which most calls refuse.
class FdPath {
 public:
  explicit FdPath(int fd);
  const char* c_str() const { return path_; }

 private:
  char path_[32];  // "/proc/self/fd/" and at most 11 characters of a number
};

template <class T>
using IoResult = std::expected<T, std::error_code>;

/// The anchor for every open beneath a project: the folder itself, with links
/// in its own path followed (the registry names it, the user chose it).
IoResult<Fd> open_root(const std::filesystem::path& folder);

/// Opens `rel` beneath `root_fd` with `flags` (O_CLOEXEC is added). Links are
/// followed as long as they stay beneath; any escape, by "..", an absolute
/// path or a link, fails with EXDEV. `extra_resolve` adds RESOLVE_* flags.
/// A path holding a NUL byte fails with ENOENT: it names nothing.
IoResult<Fd> open_beneath(int root_fd, std::string_view rel, int flags,
                          std::uint64_t extra_resolve = 0);

/// Whether an error of `open_beneath` means that the path led out.
bool is_escape(const std::error_code& ec);

/// Whether an error means that the path could not even be looked at, as a
/// missing file or a folder without search permission.
bool is_missing(const std::error_code& ec);

/// A project file looked up for reading.
struct Lookup {
  Fd fd;                  // open for reading: a regular file that may be read
  struct stat st {};      // the file's metadata, valid when `found`
  bool found = false;     // the path names something beneath the root
  std::error_code error;  // why `fd` or `found` is missing
};

/// Looks `rel` up beneath `root_fd` and opens it for reading when it is a
/// regular file; anything else (a folder, FIFO, socket or device) is only
/// described, never opened. When reading is refused the metadata is still
/// there, so callers can tell "exists but unreadable" from "not there".
Lookup open_for_reading(int root_fd, std::string_view rel);

/// The whole remaining content of a file.
IoResult<std::string> read_all(int fd);

/// Replaces the content of the file open as `target_fd` (found beneath
/// `root_fd`, any kind of descriptor) the way every saved file is replaced: a
/// temporary sibling ".<name>.<pid>.<nanoseconds>.tmp" is written, given
/// the target's owner, attributes and permission bits (fsutil::carry_over),
/// flushed and renamed over it. A file this process may not write is
/// refused (EACCES, EPERM or EROFS) and stays as it was. Sibling and rename
/// are made relative to the folder that really holds the file, opened beneath
/// the root without following links, so a link that stays inside the project
/// is written through and nothing outside is ever touched. EXDEV when the
/// file's folder has since been moved out of reach, ENOENT when the file is
/// no longer where it was.
std::error_code atomic_write_at(int root_fd, int target_fd, std::string_view bytes);

/// Creates the file `rel` beneath `root_fd` holding `bytes`, with the folders
/// missing on the way (0777 and 0666 less the creation mask). Folders are
/// looked up one at a time beneath the root, links followed only while they
/// stay inside, and each missing one is made in the folder found before it,
/// so nothing is ever created outside. The file is written as a temporary
/// sibling and renamed into place without replacing anything: it appears
/// complete or not at all. The answer is a path-only descriptor of the new
/// file; EEXIST when the name is taken (by anything, a dangling link too),
/// EXDEV when the path leads out.
IoResult<Fd> create_beneath(int root_fd, std::string_view rel, std::string_view bytes);

}  // namespace scrivlet::safe_open
