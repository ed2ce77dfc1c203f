#include "fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "safe_open.h"
#include "utf8.h"

namespace scrivlet::fsutil {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

/// Nanoseconds since the epoch, strictly increasing within the process so two
/// writers of one target in the same process never share a temporary name.
std::uint64_t unique_nanos() {
  static std::atomic<std::uint64_t> last{0};
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  std::uint64_t now = ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
  std::uint64_t prev = last.load();
  std::uint64_t next;
  do {
    next = now > prev ? now : prev + 1;
  } while (!last.compare_exchange_weak(prev, next));
  return next;
}

int fsync_retrying(int fd) {
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

/// Makes the rename itself durable. By the time this runs the new content is
/// in place, so a failure here is not worth failing the write for.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync_retrying(fd);
  ::close(fd);
}

/// The whole answer of a size-query-then-fetch call such as listxattr;
/// nothing when it fails.
template <class Call>
std::optional<std::string> fetch(Call call) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    const ssize_t got = call(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return out;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew in between
  }
  return std::nullopt;
}

void copy_xattrs(int old_fd, int fresh_fd) {
  // A path-only descriptor cannot list attributes itself; its /proc link
  // reaches the same file.
  const safe_open::FdPath old(old_fd);
  const auto names =
      fetch([&](char* buf, std::size_t size) { return ::listxattr(old.c_str(), buf, size); });
  if (!names) return;
  for (std::size_t at = 0; at < names->size();) {
    const std::string name(names->c_str() + at);
    at += name.size() + 1;
    const auto value = fetch([&](char* buf, std::size_t size) {
      return ::getxattr(old.c_str(), name.c_str(), buf, size);
    });
    // Attributes this process may not read or set (trusted.*, a label the
    // policy assigns) are the system's to keep or drop.
    if (value) ::fsetxattr(fresh_fd, name.c_str(), value->data(), value->size(), 0);
  }
}

/// A number written in decimal digits alone that fits `T`; else nothing.
template <typename T>
std::optional<T> digits_value(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::error_code write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::string temp_name(std::string_view target_name) {
  return "." + utf8::lossy(target_name) + "." + std::to_string(::getpid()) + "." +
         std::to_string(unique_nanos()) + ".tmp";
}

std::optional<TempName> parse_temp_name(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_suffix(4);
  const auto nanos_dot = name.rfind('.');
  if (nanos_dot == std::string_view::npos || nanos_dot == 0) return std::nullopt;
  const auto pid_dot = name.rfind('.', nanos_dot - 1);
  if (pid_dot == std::string_view::npos || pid_dot < 2) return std::nullopt;
  const std::string_view pid = name.substr(pid_dot + 1, nanos_dot - pid_dot - 1);
  const std::string_view nanos = name.substr(nanos_dot + 1);
  const auto pid_value = digits_value<long long>(pid);
  const auto nanos_value = digits_value<std::uint64_t>(nanos);
  if (!pid_value || !nanos_value) return std::nullopt;
  return TempName{name.substr(1, pid_dot - 1), *pid_value, *nanos_value};
}

bool is_stale(const TempName& temp) {
  constexpr std::uint64_t kMinute = 60'000'000'000ULL;
  if (temp.pid <= 0 || temp.pid > std::numeric_limits<pid_t>::max() || temp.pid == ::getpid())
    return false;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()));
  if (temp.nanos + kMinute > now) return false;
  // Any answer but "no such process" (EPERM: another user's) means it runs.
  return ::kill(static_cast<pid_t>(temp.pid), 0) != 0 && errno == ESRCH;
}

void remove_stale_temps(int dir_fd, std::string_view target_name) {
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const std::string target = utf8::lossy(target_name);
  while (const dirent* entry = ::readdir(dir)) {
    const auto temp = parse_temp_name(entry->d_name);
    if (!temp || temp->target != target || !is_stale(*temp)) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

std::error_code check_writable(int fd) {
  if (::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) return last_error();
  return {};
}

std::error_code carry_over(int old_fd, const struct stat& old, int fresh_fd) {
  // Owner first: a change of owner clears set-id bits and file
  // capabilities, which the steps after it put back.
  if (::fchown(fresh_fd, old.st_uid, old.st_gid) != 0) {
    // Not allowed to give the file away: the group may still be ours to give.
    [[maybe_unused]] const int rc = ::fchown(fresh_fd, static_cast<uid_t>(-1), old.st_gid);
  }
  copy_xattrs(old_fd, fresh_fd);
  // Last, since an access list written above sets the group bits too.
  if (::fchmod(fresh_fd, old.st_mode & 07777) != 0) return last_error();
  return {};
}

std::error_code atomic_write(const fs::path& target, std::string_view bytes) {
  return atomic_write_from(target, [bytes](int fd) { return write_all(fd, bytes); });
}

std::error_code atomic_write_from(const fs::path& target,
                                  const std::function<std::error_code(int fd)>& fill) {
  std::error_code ec;
  fs::path resolved = fs::canonical(target, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory) return ec;
    resolved = target;
    ec.clear();
  }

  // The file being replaced, when there is one. Only a regular file is
  // asked whether it may be written; replacing anything else fails at the
  // rename or is what the caller asked for.
  struct Old {
    int fd;
    struct stat st {};
    ~Old() {
      if (fd >= 0) ::close(fd);
    }
  } old{::open(resolved.c_str(), O_PATH | O_CLOEXEC)};
  if (old.fd >= 0 && ::fstat(old.fd, &old.st) != 0) return last_error();
  const bool replaces_file = old.fd >= 0 && S_ISREG(old.st.st_mode);
  if (replaces_file) {
    if (auto err = check_writable(old.fd)) return err;
  }

  fs::path folder = resolved.parent_path();
  if (folder.empty()) folder = ".";
  fs::create_directories(folder, ec);
  if (ec) return ec;
  if (const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    remove_stale_temps(dir, resolved.filename().native());
    ::close(dir);
  }

  const fs::path tmp = folder / temp_name(resolved.filename().native());

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();

  auto fail = [&](std::error_code err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };

  if (auto err = fill(fd)) return fail(err);
  if (replaces_file) {
    if (auto err = carry_over(old.fd, old.st, fd)) return fail(err);
  } else if (old.fd >= 0 && ::fchmod(fd, old.st.st_mode & 07777) != 0) {
    return fail(last_error());
  }
  if (fsync_retrying(fd) != 0) return fail(last_error());
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0 && errno != EINTR) return fail(last_error());

  if (::rename(tmp.c_str(), resolved.c_str()) != 0) return fail(last_error());

  sync_folder(folder);
  return {};
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

std::expected<FileLock, std::error_code> lock_exclusive(const fs::path& lock_file) {
  std::error_code ec;
  if (lock_file.has_parent_path()) {
    fs::create_directories(lock_file.parent_path(), ec);
    if (ec) return std::unexpected(ec);
  }
  // Read-only is enough for flock, and lets users who share a registry
  // folder lock a file another of them created.
  const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  FileLock lock(fd);
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(last_error());
  return lock;
}

fs::path normalize_path(const fs::path& path) {
  bool rooted = false;
  std::vector<std::string> names;
  for (const fs::path& part : path) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    if (s == "/") {  // only the root directory iterates as "/"
      rooted = true;
    } else if (s == "..") {
      if (!names.empty()) names.pop_back();
    } else {
      names.push_back(s);
    }
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '/';
    out += names[i];
  }
  return fs::path(out);
}

}  // namespace scrivlet::fsutil
