// Small file trees in temporary folders for the host's file-system tests.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "error.h"

namespace scrivlet {

// Readable failures for the error envelope in GoogleTest expectations.
inline void PrintTo(const ApiError& e, std::ostream* os) {
  *os << e.status << " \"" << e.error << "\"";
}

}  // namespace scrivlet

namespace scrivlet::test_support {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "scrivlet-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  /// `rel` below the root; an absolute `rel` would silently name a path
  /// outside the tree, so it is refused.
  std::filesystem::path operator/(std::string_view rel) const {
    if (rel.starts_with('/')) throw std::invalid_argument("absolute path in a test tree");
    return root_ / rel;
  }

  /// Writes a file, creating its folders.
  std::filesystem::path file(std::string_view rel, std::string_view content = "") const {
    const auto p = *this / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::filesystem::path dir(std::string_view rel) const {
    const auto p = *this / rel;
    std::filesystem::create_directories(p);
    return p;
  }
  /// A symbolic link at `rel` whose text is `target`.
  std::filesystem::path link(std::string_view rel, const std::filesystem::path& target) const {
    const auto p = *this / rel;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
  }
  std::string read(std::string_view rel) const { return slurp(*this / rel); }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path root_;
};

/// The id of a process that has ended and been reaped, like the writer of a
/// save that was killed.
inline pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

/// A temporary file name of the writers' form, for `target`, made by `pid`
/// at `nanos` (by default in 2020: long ago).
inline std::string temp_name_of(std::string_view target, long long pid,
                                std::string_view nanos = "1600000000000000000") {
  return "." + std::string(target) + "." + std::to_string(pid) + "." + std::string(nanos) + ".tmp";
}

/// The uid and gid of the user "nobody".
inline std::pair<uid_t, gid_t> nobody() {
  const passwd* pw = ::getpwnam("nobody");
  if (pw == nullptr) throw std::runtime_error("no user named nobody");
  return {pw->pw_uid, pw->pw_gid};
}

/// Runs `fn` in a child process that has become the user "nobody" and
/// answers the text it returned. Only root can become another user; the
/// caller checks that first.
inline std::string as_nobody(const std::function<std::string()>& fn) {
  const auto [uid, gid] = nobody();
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(out[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
      ::_exit(3);
    const std::string text = fn();
    const bool written =
        ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the child acting as nobody failed: " + std::to_string(status));
  return text;
}

}  // namespace scrivlet::test_support
