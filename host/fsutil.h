// File-system helpers that every writer and path comparison goes through.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace scrivlet::fsutil {

/// Replaces `target` with `bytes` so that readers and a crash only ever see
/// the old or the complete new file. Returns the first I/O error, if any.
std::error_code atomic_write(const std::filesystem::path& target, std::string_view bytes);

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
