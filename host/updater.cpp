/*
 * Runs the self-update flow: a check reads the feed, checks the manifest's signed comment against
 * the build's key, and asks the person. It then streams the package into a temporary file,
 * verifies it, runs the configured installer on it and offers a restart. Updater reaches the
 * person only through Desktop; ShellDesktop posts each dialog to the main thread and waits on a
 * promise for the answer. UpdateState is shared with the editor: check_running admits one check at
 * a time, and unsaved is read before the download, before installing and around the restart
 * question. Failures before the question return as text; later ones go through install's fail
 * lambda.
 */
#include "updater.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/shell.h"

// The process environment, handed unchanged to the installer by posix_spawn.
extern char** environ;

namespace scrivlet::updater {

namespace {

namespace fs = std::filesystem;
using Clock = release::ProgressGate::Clock;

// The warning refuse_with_unsaved_changes shows; the tests compare dialogs against this exact
// text.
constexpr char kUnsavedText[] =
    "You have unsaved changes. Save or discard them, then choose Check for Updates… again.";

// Strips ASCII whitespace from both ends; an empty or all-whitespace string gives "". Example: " a
// b\n" has first 1 and last 3, so substr(1, 3) is "a b". Here it only decides whether the release
// notes are worth showing.
std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

/// The downloaded package: a file of our own (created exclusively, readable
/// by its owner only) in the data directory, removed however the
/// installation ends.
class PackageFile {
 public:
  // Makes the directory if needed and ignores that error, because mkstemps reports the failure
  // anyway. The suffix length 4 tells mkstemps to keep ".deb" and replace only the six X's before
  // it. On failure error_ is set and file() stays null, which is what callers test.
  explicit PackageFile(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // apt-get takes a local package only by a name ending in ".deb".
    std::string pattern = (dir / "update-XXXXXX.deb").string();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) {
      error_ = "the download cannot be stored in " + dir.string() + ": " + std::strerror(errno);
      return;
    }
    // Set before fdopen, so that if fdopen fails the destructor still removes the file mkstemps
    // created.
    path_ = pattern;
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      error_ = "the download cannot be stored: " + std::string(std::strerror(errno));
    }
  }
  // Closes before removing, so no buffered bytes are flushed into a removed file. An empty path_
  // (mkstemps failed) removes nothing, and removal errors are ignored.
  ~PackageFile() {
    close();
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  std::FILE* file() const { return file_; }
  const fs::path& path() const { return path_; }
  const std::string& error() const { return error_; }
  /// Closes the file for writing; false when what was written did not reach the disk.
  bool close() {
    // A second call, or one after a failed open, reports success, so the destructor can call it
    // after install already has.
    if (!file_) return true;
    // fclose flushes the stdio buffer, so a full disk can first show up here rather than in the
    // download's writes.
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  fs::path path_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

/// Runs the install command on `package` and waits for it.
std::optional<Failure> run_install(const std::vector<std::string>& command,
                                   const fs::path& package) {
  // posix_spawn does no PATH search, so the program must be an absolute path. needs_admin is true
  // so the error still carries the advice to install by hand.
  if (command.empty() || !command.front().starts_with('/'))
    return Failure{"no install command is configured for this build", true};
  // A copy, because argv needs mutable char pointers; those point into args, which must outlive
  // the spawn.
  std::vector<std::string> args = command;
  args.push_back(package.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The argument vector must end with a null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // No shell and no search path: the command is exactly the configured one.
  const int spawned = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns its error number rather than setting errno.
  if (spawned != 0)
    return Failure{"failed to install a package: " + command.front() +
                       " could not be started: " + std::strerror(spawned),
                   true};
  int status = 0;
  // A wait interrupted by a signal is retried; any other failure is reported without an exit
  // status.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return Failure{"failed to install a package: " + std::string(std::strerror(errno)), true};
  }
  // Example: apt-get exiting with 100 falls through to the generic message "the installer exited
  // with status 100".
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
    // pkexec's answers for a refused or failed authentication.
    return Failure{"authentication failed or was cancelled", true};
  if (WIFEXITED(status))
    return Failure{"failed to install a .deb package (the installer exited with status " +
                       std::to_string(WEXITSTATUS(status)) + ")",
                   true};
  // Reached when the child did not exit normally; waitpid without WUNTRACED reports only exits and
  // terminating signals.
  return Failure{"failed to install a .deb package (the installer was stopped by signal " +
                     std::to_string(WTERMSIG(status)) + ")",
                 true};
}

// The final return is reached only for a value outside the enum's four.
platform::MessageKind kind_of(DialogKind kind) {
  switch (kind) {
    case DialogKind::Info:
      return platform::MessageKind::Info;
    case DialogKind::Warning:
      return platform::MessageKind::Warning;
    case DialogKind::Error:
      return platform::MessageKind::Error;
    case DialogKind::Question:
      return platform::MessageKind::Question;
  }
  return platform::MessageKind::Info;
}

}  // namespace

// ordered_json keeps insertion order, so members come out as phase, version, then the phase's own.
// An unknown total becomes null, and Installing writes only phase and version.
std::string to_json(const Progress& progress) {
  nlohmann::ordered_json j;
  switch (progress.phase) {
    case Progress::Phase::Downloading:
      j["phase"] = "downloading";
      j["version"] = progress.version;
      j["downloaded"] = progress.downloaded;
      j["total"] = progress.total ? nlohmann::ordered_json(*progress.total) : nullptr;
      break;
    case Progress::Phase::Installing:
      j["phase"] = "installing";
      j["version"] = progress.version;
      break;
    case Progress::Phase::Finished:
      j["phase"] = "finished";
      j["version"] = progress.version;
      j["ok"] = progress.ok;
      break;
  }
  return j.dump();
}

// Everything but the data directory comes from compile-time macros. The install command is pkexec
// running apt-get install -y, and run_install appends the package path. ca_file stays empty here;
// only with_test_overrides sets it.
Settings build_settings(const fs::path& data_dir) {
  return {.endpoint = SCRIVLET_UPDATE_ENDPOINT,
          .public_key = SCRIVLET_UPDATE_PUBLIC_KEY,
          .running_version = SCRIVLET_VERSION,
          .platform = std::string(release::platform_key()),
          .download_dir = data_dir,
          .install_command = {"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y"},
          .restart_executable = SCRIVLET_UPDATE_RESTART,
          .ca_file = {}};
}

// Only a set, non-empty variable replaces a field. The installer variable replaces the whole
// command with that one program, so no pkexec runs. The delay goes through strtoll, so text that
// is not a number gives 0 ms.
Settings with_test_overrides(Settings settings) {
  auto take = [](const char* name, std::string& into) {
    if (const char* value = std::getenv(name); value && *value) into = value;
  };
  take("SCRIVLET_TEST_UPDATE_FEED", settings.endpoint);
  take("SCRIVLET_TEST_UPDATE_KEY", settings.public_key);
  take("SCRIVLET_TEST_UPDATE_CA", settings.ca_file);
  take("SCRIVLET_TEST_UPDATE_RESTART", settings.restart_executable);
  if (const char* installer = std::getenv("SCRIVLET_TEST_UPDATE_INSTALLER");
      installer && *installer)
    settings.install_command = {installer};
  if (const char* delay = std::getenv("SCRIVLET_TEST_UPDATE_STARTUP_DELAY_MS"); delay && *delay)
    settings.startup_delay = std::chrono::milliseconds(std::strtoll(delay, nullptr, 10));
  return settings;
}

std::string install_error_text(const std::string& version, const Failure& failure,
                               const std::string& url) {
  std::string text = "Could not install Scrivlet " + version + ".\n\n" + failure.text;
  if (failure.needs_admin) {
    const auto slash = url.rfind('/');
    const std::string file = slash == std::string::npos ? url : url.substr(slash + 1);
    text +=
        "\n\nInstalling the update needs administrator rights. You can also download it from\n" +
        url + "\nand install it with:\nsudo apt install ./" + file;
  }
  return text;
}

Updater::Updater(Settings settings, std::shared_ptr<UpdateState> state,
                 std::shared_ptr<Desktop> desktop, std::shared_ptr<download::Client> downloads)
    : settings_(std::move(settings)),
      state_(std::move(state)),
      desktop_(std::move(desktop)),
      downloads_(std::move(downloads)) {}

// shared_from_this needs the Updater to be owned by a shared_ptr; the captured copy keeps it alive
// for the detached thread's whole run. The sleep comes before run_check, so check_running is not
// held during the delay.
void Updater::check_on_startup() {
  std::thread([self = shared_from_this()] {
    std::this_thread::sleep_for(self->settings_.startup_delay);
    self->run_check(false);
  }).detach();
}

void Updater::check_from_menu() {
  std::thread([self = shared_from_this()] { self->run_check(true); }).detach();
}

// The whole line is built first and written with one fwrite, which locks stderr, so lines from
// check threads do not interleave.
void Updater::log(const std::string& text) {
  const std::string line = "[updater] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Updater::message(DialogKind kind, const std::string& text) {
  // With no window (show gives nothing) the text goes to standard error; a dialog closed without a
  // button still counts as shown.
  if (!desktop_->show({kind, kTitle, text, {"OK"}})) log(text);
}

bool Updater::ask(const std::string& title, const std::string& text, const std::string& yes,
                  const std::string& no) {
  // Only index 0, the yes label, accepts. A closed dialog (-1) and no window (nullopt, never equal
  // to 0) both decline.
  return desktop_->show({DialogKind::Question, title, text, {yes, no}}) == 0;
}

// Warns and returns true when the editor holds unsaved edits; the caller must then stop.
bool Updater::refuse_with_unsaved_changes() {
  if (!state_->unsaved) return false;
  message(DialogKind::Warning, kUnsavedText);
  return true;
}

void Updater::run_check(bool interactive) {
  // exchange returns the previous value, so of several concurrent checks exactly one sees false
  // and runs. The others return without touching the flag, and start-up checks do so silently.
  if (state_->check_running.exchange(true)) {
    if (interactive) message(DialogKind::Info, "An update check is already running.");
    return;
  }
  std::optional<std::string> error;
  // A std::exception thrown by the check is reported like a returned error, so the flag below is
  // still cleared.
  try {
    error = check_and_install(interactive);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Cleared before the error dialog, so another check may start while that dialog is open.
  state_->check_running = false;
  // Errors are logged either way; only menu checks also show them.
  if (error) {
    log(*error);
    if (interactive) message(DialogKind::Error, "Could not check for updates.\n\n" + *error);
  }
}

// Returns the error that ends a check before the question, in this order: no feed, feed not HTTPS,
// key unusable, feed unreadable or over release::kMaxManifestBytes, manifest invalid for this
// platform, signed comment not trusted. Once the question is asked the result is always nothing,
// because install reports its own failures.
std::optional<std::string> Updater::check_and_install(bool interactive) {
  const Settings& s = settings_;
  // Not an error, so start-up checks stay silent and nothing is logged.
  if (s.endpoint.empty()) {
    if (interactive) message(DialogKind::Info, "Updates are not configured for this build.");
    return std::nullopt;
  }
  if (!release::is_https_url(s.endpoint))
    return "the release feed's address is not HTTPS: " + s.endpoint;
  auto key = minisign::parse_public_key_base64(s.public_key);
  if (!key) return "the build's update key cannot be used: " + key.error();
  auto body = downloads_->fetch(s.endpoint, {release::kMaxManifestBytes, s.ca_file});
  if (!body) return "the release feed could not be read: " + body.error();
  auto manifest = release::parse_manifest(*body, s.platform);
  if (!manifest) return manifest.error();
  // An equal or older release ends the check quietly; a menu check says the running version is the
  // latest.
  if (!release::is_newer(manifest->version, s.running_version)) {
    if (interactive)
      message(DialogKind::Info, "Scrivlet " + s.running_version + " is the latest version.");
    return std::nullopt;
  }
  // The signature's own part is checked before anyone is asked, so a
  // release signed by another key, or an older release replayed under a
  // new version, is never offered.
  if (auto trusted = minisign::verify_comment(manifest->signature, *key); !trusted)
    return "the release cannot be trusted: " + trusted.error();
  // Example: a trusted comment "version:0.1.9" on a manifest claiming 0.2.0 is refused, and a
  // comment such as "file:scrivlet.deb" names no version at all.
  const auto signed_for = minisign::signed_version(manifest->signature.trusted_comment);
  if (!signed_for) return "the release cannot be trusted: its signature names no version";
  if (*signed_for != manifest->version)
    return "the release cannot be trusted: its signature is for version " + *signed_for + ", not " +
           manifest->version;

  // The notes are shown as sent, but only when they hold something besides whitespace, so empty or
  // blank notes add nothing to the question.
  const std::string notes =
      trimmed(manifest->notes).empty() ? std::string() : "\n\n" + manifest->notes;
  // Later, a closed dialog and no window all end the check with no error.
  if (!ask("Update Available",
           "Scrivlet " + manifest->version + " is available (you have " + s.running_version + ")." +
               notes + "\n\nDownload and install it now?",
           "Install", "Later"))
    return std::nullopt;
  install(*manifest, *key);
  return std::nullopt;
}

// Every return after the first Downloading event either goes through fail or emits Finished
// itself, so the page always sees an end; the refusal before that event emits nothing. The package
// is a local, so its file is removed however this returns.
void Updater::install(const release::Manifest& r, const minisign::PublicKey& key) {
  using Phase = Progress::Phase;
  if (refuse_with_unsaved_changes()) return;
  desktop_->emit({Phase::Downloading, r.version, 0, std::nullopt});
  auto fail = [&](const Failure& failure) {
    log("install failed: " + failure.text);
    desktop_->emit({Phase::Finished, r.version, 0, std::nullopt, false});
    message(DialogKind::Error, install_error_text(r.version, failure, r.url));
  };

  PackageFile package(settings_.download_dir);
  if (!package.file()) return fail({package.error()});
  // add accumulates chunk lengths (downloaded() reads the sum), and its answer decides whether
  // this chunk is reported, so the page does not get an event per chunk.
  release::ProgressGate gate(Clock::now());
  auto fetched = downloads_->fetch_to(
      r.url, {settings_.max_package_bytes, settings_.ca_file}, package.file(),
      [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        if (gate.add(length, total, Clock::now()))
          desktop_->emit({Phase::Downloading, r.version, gate.downloaded(), total});
      });
  if (!fetched) return fail({"the download failed: " + fetched.error()});
  // Closing flushes the buffered bytes before verify_file reads the package by its path.
  if (!package.close()) return fail({"the download could not be written to disk"});

  // Sent before the signature check, so a package that fails verification shows as installing,
  // then finished failed.
  desktop_->emit({Phase::Installing, r.version, 0, std::nullopt});
  if (auto verified = minisign::verify_file(r.signature, key, package.path()); !verified)
    return fail({"the package's signature is not valid: " + verified.error()});
  // The person may have started editing while the package came in.
  if (refuse_with_unsaved_changes()) {
    // No error dialog: the unsaved-changes warning is the only message.
    desktop_->emit({Phase::Finished, r.version, 0, std::nullopt, false});
    return;
  }
  if (auto failed = run_install(settings_.install_command, package.path())) return fail(*failed);

  desktop_->emit({Phase::Finished, r.version, 0, std::nullopt, true});
  // unsaved is read again after the answer, because editing may begin while the question is open;
  // a restart is tried only on a yes with no unsaved edits before or after it.
  if (!state_->unsaved &&
      ask("Update Installed", "Scrivlet " + r.version + " is installed. Restart now to use it?",
          "Restart", "Later") &&
      !state_->unsaved) {
    // restart returns only when it failed; otherwise the process is replaced and the message below
    // never shows.
    const std::string why = desktop_->restart(settings_.restart_executable);
    log("restart failed: " + why);
  }
  message(DialogKind::Info,
          "Scrivlet " + r.version + " will start the next time you open the app.");
}

// The promise is shared because the callback runs later on the main thread and must outlive this
// frame. Posting under mutex_ keeps close from slipping between the open_ check and the post.
// Waiting outside the lock keeps emit and close usable while a dialog is up.
std::optional<int> ShellDesktop::show(const Dialog& dialog) {
  auto answer = std::make_shared<std::promise<std::optional<int>>>();
  auto future = answer->get_future();
  {
    std::lock_guard lock(mutex_);
    if (!open_) return std::nullopt;
    platform::MessageBox box{kind_of(dialog.kind), dialog.title, dialog.text, dialog.buttons};
    shell_.post([&shell = shell_, box = std::move(box), answer] {
      shell.message_box(box, [answer](std::optional<int> chosen) { answer->set_value(chosen); });
    });
  }
  try {
    // A promise destroyed without a value makes get throw broken_promise, which lands in the catch
    // below.
    return future.get();
  } catch (const std::future_error&) {
    // The dialog went away with its window without an answer.
    return std::nullopt;
  }
}

// Holding the lock while emitting makes close wait for an event that is already being sent.
void ShellDesktop::emit(const Progress& progress) {
  std::lock_guard lock(mutex_);
  if (open_) shell_.emit("main", "update-progress", to_json(progress));
}

// Checks open_ under the lock, then drops it before exec. Descriptors from 3 up are only marked
// close-on-exec, not closed, so if execv fails the running app keeps them and this returns errno's
// text.
std::string ShellDesktop::restart(const std::string& executable) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return "the app is closing";
  }
  // Descriptors of this process (display, pipes, the registry) are not the
  // new program's business.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // The new program gets just its path as argv[0].
  char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
  ::execv(executable.c_str(), argv);
  // Reached only when execv failed, with errno set by it.
  return executable + ": " + std::strerror(errno);
}

// Once this returns, no dialog is posted and no event is sent; a dialog already posted keeps its
// waiter until it is answered or dropped.
void ShellDesktop::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

}  // namespace scrivlet::updater
