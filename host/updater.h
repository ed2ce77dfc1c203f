// Self-update: checks the release feed, asks before downloading, reports
// the download to the page ("update-progress"), verifies the package's
// signature, installs it through the system's privilege prompt and offers
// to restart. It never replaces the app while the editor holds unsaved
// edits.
//
// What comes from the network chooses nothing but the bytes to verify: the
// feed address, the trusted key, the install command and the restarted
// executable are settings of the build (or of a test), and every address
// the manifest names must be HTTPS, redirects included.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download.h"
#include "minisign.h"
#include "release.h"
#include "state.h"

namespace scrivlet::platform {
class Shell;
}

namespace scrivlet::updater {

inline constexpr char kTitle[] = "Scrivlet Updates";

enum class DialogKind { Info, Warning, Error, Question };

struct Dialog {
  DialogKind kind;
  std::string title;
  std::string text;
  /// One label for a message, two for a question (the first is the yes).
  std::vector<std::string> buttons;
};

/// The payload of "update-progress".
struct Progress {
  enum class Phase { Downloading, Installing, Finished };
  Phase phase;
  std::string version;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  bool ok = false;
  bool operator==(const Progress&) const = default;
};

/// The event's JSON: "phase", "version", then the phase's own members.
std::string to_json(const Progress& progress);

/// What the updater needs from the desktop around it.
class Desktop {
 public:
  virtual ~Desktop() = default;
  /// Shows `dialog` over the main window, raised and focused, and waits for
  /// it: the chosen button's index, -1 when it was closed without one, or
  /// nothing when there is no main window to show it over.
  virtual std::optional<int> show(const Dialog& dialog) = 0;
  /// Sends "update-progress" to the page; failures are ignored.
  virtual void emit(const Progress& progress) = 0;
  /// Replaces this process with `executable`; returns only on failure,
  /// with the reason.
  virtual std::string restart(const std::string& executable) = 0;
};

struct Settings {
  /// The release manifest's HTTPS address; empty when the build has none.
  std::string endpoint;
  /// The trusted public key: a minisign public-key file, as Base64.
  std::string public_key;
  std::string running_version;
  /// The manifest's platform entry to use.
  std::string platform;
  /// Where the package is downloaded (the app's data directory).
  std::filesystem::path download_dir;
  /// The command that installs a package file, whose path is appended as
  /// its last argument; run directly, never through a shell.
  std::vector<std::string> install_command;
  /// The executable that replaces this process on restart.
  std::string restart_executable;
  /// Certificate authorities to trust instead of the system's; tests only.
  std::string ca_file;
  std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
  std::chrono::milliseconds startup_delay{3000};
};

/// The settings this build was configured with.
Settings build_settings(const std::filesystem::path& data_dir);

/// `settings` with what a test run asks for in its environment: the feed
/// (SCRIVLET_TEST_UPDATE_FEED), the key (SCRIVLET_TEST_UPDATE_KEY), the
/// certificate authority (SCRIVLET_TEST_UPDATE_CA), the installer program
/// (SCRIVLET_TEST_UPDATE_INSTALLER), the restarted executable
/// (SCRIVLET_TEST_UPDATE_RESTART) and the start-up check's delay
/// (SCRIVLET_TEST_UPDATE_STARTUP_DELAY_MS). Only for runs driven by tests.
Settings with_test_overrides(Settings settings);

/// A failure on the way to an installed release.
struct Failure {
  std::string text;
  /// The system refused or failed the installation itself, so the person
  /// may install the package by hand with administrator rights.
  bool needs_admin = false;
};

/// The error dialog's text after "Install" was chosen.
std::string install_error_text(const std::string& version, const Failure& failure,
                               const std::string& url);

class Updater : public std::enable_shared_from_this<Updater> {
 public:
  Updater(Settings settings, std::shared_ptr<UpdateState> state, std::shared_ptr<Desktop> desktop,
          std::shared_ptr<download::Client> downloads);

  /// Waits the start-up delay, then checks without telling the person
  /// about errors, on a thread of its own.
  void check_on_startup();
  /// Checks on a thread of its own, telling the person about everything.
  void check_from_menu();
  /// One whole check on the calling thread, dialogs included.
  void run_check(bool interactive);

 private:
  /// The error that ends a check before its question, if any.
  std::optional<std::string> check_and_install(bool interactive);
  void install(const release::Manifest& release, const minisign::PublicKey& key);
  void message(DialogKind kind, const std::string& text);
  bool ask(const std::string& title, const std::string& text, const std::string& yes,
           const std::string& no);
  bool refuse_with_unsaved_changes();
  void log(const std::string& text);

  const Settings settings_;
  const std::shared_ptr<UpdateState> state_;
  const std::shared_ptr<Desktop> desktop_;
  const std::shared_ptr<download::Client> downloads_;
};

/// The desktop of a running shell. Dialogs and events hop to the main
/// thread; after `close` (the shell is going away) dialogs answer nothing
/// and events are dropped.
class ShellDesktop final : public Desktop {
 public:
  explicit ShellDesktop(platform::Shell& shell) : shell_(shell) {}
  std::optional<int> show(const Dialog& dialog) override;
  void emit(const Progress& progress) override;
  std::string restart(const std::string& executable) override;
  void close();

 private:
  platform::Shell& shell_;
  std::mutex mutex_;
  bool open_ = true;
};

}  // namespace scrivlet::updater
