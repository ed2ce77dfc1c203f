#include "safe_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "fsutil.h"

namespace scrivlet::safe_open {
namespace {

std::error_code last_error(int e = errno) { return {e, std::system_category()}; }

IoResult<std::string> real_path_of(int fd) {
  const FdPath link(fd);
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(last_error());
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

/// The part of `real` below `root_real`, both real paths ("." for the root
/// itself); nothing when `real` is not below it.
std::optional<std::string_view> below(std::string_view real, const std::string& root_real) {
  if (real == root_real) return ".";
  if (root_real == "/") return real.substr(1);
  if (real.size() > root_real.size() && real.starts_with(root_real) &&
      real[root_real.size()] == '/')
    return real.substr(root_real.size() + 1);
  return std::nullopt;
}

/// The kernel refuses absolute links, and relative ones that climb above the
/// root, even when they end up inside the project. For those, the link is
/// followed with a path-only descriptor (which reads nothing), and where it
/// leads is opened again beneath the root with no link allowed on the way,
/// so the file actually opened is one the kernel found inside.
IoResult<Fd> open_through_outer_link(int root_fd, const std::string& path, int flags) {
  const auto escape = last_error(EXDEV);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(O_PATH | O_CLOEXEC | (flags & O_DIRECTORY));
  how.resolve = RESOLVE_NO_MAGICLINKS;
  long probe_fd;
  do probe_fd = ::syscall(SYS_openat2, root_fd, path.c_str(), &how, sizeof how);
  while (probe_fd < 0 && errno == EINTR);
  // A magic link met on the way is refused like any other way out.
  if (probe_fd < 0) return std::unexpected(errno == ELOOP ? escape : last_error());
  const Fd probe(static_cast<int>(probe_fd));
  auto root_real = real_path_of(root_fd);
  auto probe_real = real_path_of(probe.get());
  if (!root_real) return std::unexpected(root_real.error());
  if (!probe_real) return std::unexpected(probe_real.error());
  const auto inner = below(*probe_real, *root_real);
  if (!inner) return std::unexpected(escape);
  auto fd = open_beneath(root_fd, *inner, flags, RESOLVE_NO_SYMLINKS);
  if (!fd) {
    const int e = fd.error().value();
    return std::unexpected(e == ELOOP || e == EXDEV ? escape : fd.error());
  }
  struct stat want {};
  struct stat got {};
  if (::fstat(probe.get(), &want) != 0 || ::fstat(fd->get(), &got) != 0 ||
      want.st_dev != got.st_dev || want.st_ino != got.st_ino)
    return std::unexpected(escape);  // moved while it was looked up
  return std::move(*fd);
}

}  // namespace

FdPath::FdPath(int fd) { std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd); }

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult<Fd> open_root(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return Fd(fd);
}

IoResult<Fd> open_beneath(int root_fd, std::string_view rel, int flags,
                          std::uint64_t extra_resolve) {
  // The kernel reads a C string: a NUL would silently cut the path short and
  // open a different file than the one asked for.
  if (rel.find('\0') != std::string_view::npos) return std::unexpected(last_error(ENOENT));
  const std::string path(rel);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | extra_resolve;
  // EAGAIN: a rename elsewhere raced with the lookup of ".." inside a link
  // target; the kernel asks for a retry rather than risk a wrong answer.
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root_fd, path.c_str(), &how, sizeof how);
    if (fd >= 0) return Fd(static_cast<int>(fd));
    const int e = errno;
    if (e == EINTR || (e == EAGAIN && attempt < 64)) continue;
    if (e == EXDEV && !(extra_resolve & RESOLVE_NO_SYMLINKS))
      return open_through_outer_link(root_fd, path, flags);
    return std::unexpected(last_error(e));
  }
}

bool is_escape(const std::error_code& ec) { return ec == std::errc::cross_device_link; }

bool is_missing(const std::error_code& ec) {
  if (ec.category() != std::system_category() && ec.category() != std::generic_category())
    return false;
  switch (ec.value()) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
}

Lookup open_for_reading(int root_fd, std::string_view rel) {
  Lookup out;
  // The type comes first: opening a device may act (a tape rewinds, a
  // terminal answers ENXIO or becomes the controlling one), and a socket
  // cannot be opened at all. A path-only descriptor opens nothing and needs
  // no permission on the file itself.
  auto probe = open_beneath(root_fd, rel, O_PATH);
  if (!probe) {
    out.error = probe.error();
    return out;
  }
  if (::fstat(probe->get(), &out.st) != 0) {
    out.error = last_error();
    return out;
  }
  out.found = true;
  if (!S_ISREG(out.st.st_mode)) return out;
  // Through the descriptor's own link, so it is the very file looked at.
  const int fd = ::open(FdPath(probe->get()).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    out.error = last_error();
  } else {
    out.fd = Fd(fd);
  }
  return out;
}

IoResult<std::string> read_all(int fd) {
  struct stat st {};
  std::string out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return out;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

std::error_code atomic_write_at(int root_fd, int target_fd, std::string_view bytes) {
  // Where the file really is (links resolved), as a path below the root.
  auto root_real = real_path_of(root_fd);
  if (!root_real) return root_real.error();
  auto target_real = real_path_of(target_fd);
  if (!target_real) return target_real.error();
  const auto inner = below(*target_real, *root_real);
  if (!inner) return last_error(EXDEV);
  const std::string_view rel = *inner;
  const auto slash = rel.rfind('/');
  const std::string parent(slash == std::string_view::npos ? "" : rel.substr(0, slash));
  const std::string name(slash == std::string_view::npos ? rel : rel.substr(slash + 1));

  // That path has no links in it; one appearing now is a swap in progress.
  Fd parent_fd;
  int dir = root_fd;
  if (!parent.empty()) {
    auto opened = open_beneath(root_fd, parent, O_PATH | O_DIRECTORY, RESOLVE_NO_SYMLINKS);
    if (!opened) {
      const int e = opened.error().value();
      if (e == EXDEV || e == ELOOP) return last_error(EXDEV);
      return opened.error();
    }
    parent_fd = std::move(*opened);
    dir = parent_fd.get();
  }

  // The name must still be the file that was checked; the "(deleted)" form
  // of a removed file, or a file renamed meanwhile, is not.
  struct stat target {
  }, found{};
  if (::fstat(target_fd, &target) != 0) return last_error();
  if (::fstatat(dir, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
      found.st_dev != target.st_dev || found.st_ino != target.st_ino)
    return last_error(ENOENT);
  if (auto ec = fsutil::check_writable(target_fd)) return ec;

  fsutil::remove_stale_temps(dir, name);
  const std::string tmp = fsutil::temp_name(name);
  const int fd =
      ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return last_error();
  std::error_code ec = fsutil::write_all(fd, bytes);
  if (!ec) ec = fsutil::carry_over(target_fd, target, fd);
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec && ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) ec = last_error();
  if (ec) ::unlinkat(dir, tmp.c_str(), 0);
  return ec;
}

IoResult<Fd> create_beneath(int root_fd, std::string_view rel, std::string_view bytes) {
  if (rel.find('\0') != std::string_view::npos) return std::unexpected(last_error(ENOENT));
  if (rel.starts_with('/')) return std::unexpected(last_error(EXDEV));
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view part = rel.substr(start, end - start);
    if (part == "..") return std::unexpected(last_error(EXDEV));
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  if (parts.empty()) return std::unexpected(last_error(EEXIST));  // the root itself

  // Existing folders are found by their whole path from the root; from the
  // first missing one on, each is made and opened in the one before it, so
  // a folder swapped for a link meanwhile is refused instead of followed.
  Fd parent_fd;
  int dir = root_fd;
  std::string prefix;
  bool making = false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    IoResult<Fd> opened = std::unexpected(last_error(ENOENT));
    if (!making) {
      prefix += (prefix.empty() ? "" : "/") + parts[i];
      opened = open_beneath(root_fd, prefix, O_PATH | O_DIRECTORY);
      making = !opened && opened.error() == std::errc::no_such_file_or_directory;
    }
    if (making) {
      if (::mkdirat(dir, parts[i].c_str(), 0777) != 0 && errno != EEXIST)
        return std::unexpected(last_error());
      const int fd = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      opened = fd >= 0 ? IoResult<Fd>(Fd(fd)) : std::unexpected(last_error());
    }
    if (!opened) return std::unexpected(opened.error());
    parent_fd = std::move(*opened);
    dir = parent_fd.get();
  }

  const std::string& name = parts.back();
  const std::string tmp = fsutil::temp_name(name);
  const int fd =
      ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::unexpected(last_error());
  std::error_code ec = fsutil::write_all(fd, bytes);
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  bool renamed = false;
  if (!ec) {
    renamed = ::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed) ec = last_error();
    // Some file systems cannot rename without replacing; a hard link
    // refuses a taken name just the same.
    if (ec == std::errc::invalid_argument)
      ec = ::linkat(dir, tmp.c_str(), dir, name.c_str(), 0) == 0 ? std::error_code() : last_error();
  }
  if (!renamed) ::unlinkat(dir, tmp.c_str(), 0);
  if (ec) return std::unexpected(ec);
  // The new name must survive a crash as well as the content.
  const int dir_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  const int created = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (created < 0) return std::unexpected(last_error());
  return Fd(created);
}

}  // namespace scrivlet::safe_open
