// File-system helpers that every writer and path comparison goes through.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace scrivlet::fsutil {

/// Replaces `target` with `bytes` so that readers and a crash only ever see
/// the old or the complete new file. Returns the first I/O error, if any.
/// A file this process may not write is refused (nothing changes), and a
/// replaced file keeps what `carry_over` keeps.
std::error_code atomic_write(const std::filesystem::path& target, std::string_view bytes);

/// Whether this process may write the file open as `fd` (any descriptor,
/// O_PATH too), as the system decides: permission bits, access lists,
/// read-only mounts, immutable files. A replacement is made by a rename,
/// which only asks the folder, so this is asked first.
std::error_code check_writable(int fd);

/// Gives `fresh_fd`, a new file about to replace the file open as `old_fd`
/// (any descriptor) with metadata `old`, what the old file had besides its
/// content: its owner and group where this process may set them, its
/// extended attributes where they can be read and set, and its permission
/// bits. Only failing to set the permission bits is an error.
std::error_code carry_over(int old_fd, const struct stat& old, int fresh_fd);

/// An exclusive advisory lock (flock) on a file, held until destroyed. It
/// excludes every other holder, in this process or another, that locks the
/// same file the same way; it stops no one else from reading or writing.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  int fd_ = -1;
};

/// Waits for and takes the lock of `lock_file`, creating the file and its
/// folders when missing. The file's content is never used.
std::expected<FileLock, std::error_code> lock_exclusive(const std::filesystem::path& lock_file);

/// Purely lexical normalisation: drops ".", folds "..", never climbs above
/// its beginning, never touches the disk.
std::filesystem::path normalize_path(const std::filesystem::path& path);

}  // namespace scrivlet::fsutil
