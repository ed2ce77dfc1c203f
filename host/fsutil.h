// File-system helpers that every writer and path comparison goes through.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace scrivlet::fsutil {

/// Replaces `target` with `bytes` so that readers and a crash only ever see
/// the old or the complete new file. Returns the first I/O error, if any.
/// A file this process may not write is refused (nothing changes), and a
/// replaced file keeps what `carry_over` keeps.
std::error_code atomic_write(const std::filesystem::path& target, std::string_view bytes);

/// Like `atomic_write`, for content that arrives in pieces: `fill` writes it
/// to the fresh file open as `fd` (with `write_all`), and its error leaves
/// the target as it was. Nothing of the content need be held whole.
std::error_code atomic_write_from(const std::filesystem::path& target,
                                  const std::function<std::error_code(int fd)>& fill);

/// Writes every byte to `fd`, going on after partial writes and interrupts.
std::error_code write_all(int fd, std::string_view bytes);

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

/// The temporary sibling through which `target_name` is replaced:
/// "." + the name (invalid UTF-8 replaced) + "." + this process's id + "." +
/// nanoseconds since the epoch, unique within the process + ".tmp".
std::string temp_name(std::string_view target_name);

/// The parts of a name of the form `temp_name` gives.
struct TempName {
  std::string_view target;
  long long pid = 0;
  std::uint64_t nanos = 0;
};
std::optional<TempName> parse_temp_name(std::string_view name);

/// Whether the temporary file was left by a writer that is gone: its
/// process no longer exists, and it was made more than a minute ago (a
/// writer in another process namespace, such as a sandboxed instance,
/// has a process id that means nothing here).
bool is_stale(const TempName& temp);

/// Removes the regular files in the folder `dir_fd` (any descriptor) that
/// are stale temporary files for `target_name`: what a killed writer left.
void remove_stale_temps(int dir_fd, std::string_view target_name);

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
