/*
 * Runs desktop programs for the host and describes paths dropped onto the window. run starts a
 * program through posix_spawnp without a shell, with stdin from /dev/null and stdout and stderr on
 * non-blocking pipes. It reads both pipes until the child itself exits, then reaps it and turns
 * any failure into an internal error whose text is the trimmed stderr or the quoted command line.
 * reveal_markdown_file and open_markdown_file_externally resolve the project path first, so a path
 * error returns before any program starts. Revealing tries the file manager's D-Bus call and opens
 * the containing folder when that call fails.
 */
#include "shell.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "markdown.h"
#include "utf8.h"

// The current environment, handed unchanged to every spawned program.
extern char** environ;

namespace scrivlet::shell {
namespace {

// The default argument reads errno at the moment of the call; callers with an error number in hand
// pass it instead.
std::error_code last_error(int e = errno) { return {e, std::system_category()}; }

// Each argument is decoded with utf8::lossy and wrapped in double quotes, a backslash goes before
// each quote and backslash, and arguments are joined by single spaces: {"sh", "a \"q\""} gives
// "sh" "a \"q\"".
std::string quoted_command(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& arg : argv) {
    if (!out.empty()) out += ' ';
    out += '"';
    for (const char c : utf8::lossy(arg)) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

/// Reads what is available on `fd` into `into`; false at end of input.
bool drain(int fd, std::string& into) {
  // Reads until the pipe is empty; this needs the non-blocking read end set up by Pipe::open, or
  // the last read would block. EINTR is retried, and any error other than EAGAIN counts as closed,
  // so the caller stops polling that pipe.
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// Owns both ends and closes any still at 0 or above, which is why run sets each write end to -1 as
// it closes it.
struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    // O_CLOEXEC keeps these ends out of other programs; the dup2 onto 1 and 2 in the child makes
    // copies without that flag, so the child still keeps its output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0], write = fds[1];
    // Only the read end is non-blocking; the child writes as usual.
    return ::fcntl(read, F_SETFL, O_NONBLOCK) == 0;
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

/// Collects the child's output until it exits. A launcher may leave a
/// long-lived program behind that inherited the pipes; waiting for their end
/// would wait for that program, so reading stops when the child itself is
/// gone (a pidfd says when).
void collect_until_exit(pid_t pid, Pipe& out, Pipe& err, std::string& err_text) {
  std::string out_text;  // read only so that a chatty child never blocks
  // When pidfd_open fails, pidfd is -1 and only the two pipes are polled, so reading goes on until
  // both reach end of input.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    // poll ignores entries with a negative descriptor, so a closed pipe drops out without changing
    // the array's layout.
    pollfd fds[3] = {{out_open ? out.read : -1, POLLIN, 0},
                     {err_open ? err.read : -1, POLLIN, 0},
                     {pidfd, POLLIN, 0}};
    // No timeout; an error other than EINTR ends collection and run goes straight to waitpid.
    if (::poll(fds, pidfd >= 0 ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // revents may carry POLLHUP without POLLIN; drain then reads end of input and returns false.
    if (fds[0].revents) out_open = drain(out.read, out_text);
    if (fds[1].revents) err_open = drain(err.read, err_text);
    // The pidfd turns readable when the child exits; a last drain takes what it wrote before that,
    // and pipes held open by programs it left running are not waited for.
    if (pidfd >= 0 && fds[2].revents) {
      drain(out.read, out_text);
      drain(err.read, err_text);
      break;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
}

Result<std::filesystem::path> target(const Project& project, const std::string& path) {
  return markdown::resolve_markdown_target(project, path);
}

}  // namespace

Result<nlohmann::ordered_json> inspect_dropped_path(const std::string& path) {
  // The empty string fails here as well.
  if (!path.starts_with('/'))
    return std::unexpected(ApiError::bad_request("Dropped path must be absolute"));
  struct stat st {};
  // c_str would cut the path at an embedded NUL and stat a shorter one, so such a path fails with
  // EINVAL. stat follows links, so a link to a folder reports a folder.
  const int rc =
      path.find('\0') != std::string::npos ? (errno = EINVAL, -1) : ::stat(path.c_str(), &st);
  if (rc != 0) return std::unexpected(ApiError::bad_request(ApiError::io_text(last_error())));
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["path"] = path;
  j["name"] = markdown::file_name_of(path);
  j["isDirectory"] = S_ISDIR(st.st_mode);
  return j;
}

Result<void> run(const std::vector<std::string>& argv) {
  // Checked first, because args[0] must exist for posix_spawnp.
  if (argv.empty())
    return std::unexpected(ApiError::io(std::make_error_code(std::errc::invalid_argument)));
  Pipe out, err;
  if (!out.open() || !err.open()) return std::unexpected(ApiError::io(last_error()));
  SpawnActions fa;
  // stdin from /dev/null, so a program that waits for input sees end of input at once.
  posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa.actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&fa.actions, err.write, 2);
  std::vector<char*> args;
  // posix_spawnp takes non-const pointers; the strings of `argv` outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp answers an error number instead of setting errno, hence last_error(rc).
  if (const int rc = ::posix_spawnp(&pid, args[0], &fa.actions, nullptr, args.data(), environ))
    return std::unexpected(ApiError::io(last_error(rc)));
  ::close(std::exchange(out.write, -1));
  ::close(std::exchange(err.write, -1));

  // The parent has just closed its write ends, so the pipes can reach end of input once the
  // child's copies close.
  std::string err_text;
  collect_until_exit(pid, out, err, err_text);
  int status = 0;
  // Reaps the child after its output was collected; EINTR is retried.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(ApiError::io(last_error()));
  }
  // Only a normal exit with status 0 succeeds; a child killed by a signal fails.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::string message(utf8::trim_space(utf8::lossy(err_text)));
  // Standard error that is empty or only whitespace falls back to the command line.
  if (message.empty()) message = quoted_command(argv) + " failed";
  return std::unexpected(ApiError::internal(std::move(message)));
}

std::string file_uri(const std::filesystem::path& file) {
  // After lexically_normal, every byte except ASCII letters, digits, "-", ".", "_", "~" and "/"
  // becomes "%" and two upper-case hex digits: a space, 0x20, gives "%20", and 0xC3 gives "%C3".
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out = "file://";
  const std::filesystem::path normal = file.lexically_normal();
  for (const char ch : normal.native()) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> open_command(const std::filesystem::path& file) {
  // The path goes to the launcher exactly as given, unnormalized.
  return {"xdg-open", file.native()};
}

// The final empty argument is ShowItems' second parameter, its startup id, left empty.
std::vector<std::string> reveal_command(const std::filesystem::path& file) {
  // The URL is percent-encoded, so it holds no quote that could end the
  // string in the call's argument text.
  return {"gdbus",
          "call",
          "--session",
          "--dest",
          "org.freedesktop.FileManager1",
          "--object-path",
          "/org/freedesktop/FileManager1",
          "--method",
          "org.freedesktop.FileManager1.ShowItems",
          "['" + file_uri(file) + "']",
          ""};
}

std::vector<std::string> reveal_fallback_command(const std::filesystem::path& file) {
  // Normalizes before taking the parent, so "/p/./docs/a.md" opens "/p/docs".
  return {"xdg-open", file.lexically_normal().parent_path().native()};
}

Result<void> reveal_in_file_manager(const std::filesystem::path& file) {
  // Any failure of the D-Bus call leads to the fallback; its error is dropped and only the
  // fallback's result is returned.
  if (run(reveal_command(file))) return {};
  return run(reveal_fallback_command(file));
}

Result<void> open_externally(const std::filesystem::path& file) { return run(open_command(file)); }

Result<nlohmann::ordered_json> reveal_markdown_file(const Project& project,
                                                    const std::string& path) {
  // Resolution errors return here, before any program is started.
  auto file = target(project, path);
  if (!file) return std::unexpected(file.error());
  if (auto done = reveal_in_file_manager(*file); !done) return std::unexpected(done.error());
  // Success is JSON null.
  return nullptr;
}

Result<nlohmann::ordered_json> open_markdown_file_externally(const Project& project,
                                                             const std::string& path) {
  auto file = target(project, path);
  if (!file) return std::unexpected(file.error());
  if (auto done = open_externally(*file); !done) return std::unexpected(done.error());
  return nullptr;
}

}  // namespace scrivlet::shell
