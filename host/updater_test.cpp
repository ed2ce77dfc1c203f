/*
 * Runs Updater end to end against a real HTTPS server (a Python script started once per suite) and
 * a shell-script installer. RecordingDesktop answers each dialog from a queue and records every
 * dialog and progress event. SetUpTestSuite builds what all tests share: two signing keys, the
 * served packages and the server. SetUp rebuilds the per-test desktop, UpdateState, data directory
 * and installer, and table-driven tests call it again at the start of each case. The installer
 * writes its arguments to argv and copies the package to installed, so tests see what was handed
 * over and can check that the data directory is left empty.
 */
#include "updater.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "signing_test_support.h"

namespace scrivlet::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::base64;
using test_support::SigningKey;
using test_support::TempTree;

// The version every test's Updater believes it runs; the 0.2.0 releases are newer and 0.1.2 is
// older.
constexpr char kRunning[] = "0.1.3";

// The HTTPS server of the tests' own, with a certificate made for this run.
class TestServer {
 public:
  // The child's standard output is the pipe, and the server must print its port as the first line,
  // which is read byte by byte up to the newline. If python3 cannot be started, the child exits
  // 127, nothing is read and the empty line throws; stoi throws on a line that is not a number.
  explicit TestServer(const fs::path& folder) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execlp("python3", "python3", SCRIVLET_TEST_SERVER, folder.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("the test server did not start");
    port_ = std::stoi(line);
  }
  // SIGTERM then waitpid, so the server is stopped and reaped when the suite's Shared is deleted.
  ~TestServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port nothing listens on.
int closed_port() {
  // Binds port 0 so the kernel picks a free loopback port, reads it back with getsockname, and
  // closes the socket without listening, so connecting there is refused.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

// The desktop as tests see it: dialogs are answered from a queue of button
// labels (an empty queue closes the dialog), and everything is recorded.
class RecordingDesktop final : public Desktop {
 public:
  // The hook runs outside the lock, so it may block, as SecondCheckWhileOneRuns does, without
  // stalling the other thread. An answer is taken off the queue even when there is no window. Then
  // no window gives nothing, an empty queue gives -1 as a closed dialog, and an answer gives the
  // index of the matching label, or -1 if none matches. Example: buttons {"Install", "Later"} with
  // "Later" queued give 1.
  std::optional<int> show(const Dialog& dialog) override {
    std::function<void(const Dialog&)> hook;
    std::optional<std::string> answer;
    {
      std::lock_guard lock(mutex_);
      dialogs.push_back(dialog);
      hook = on_show;
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
    }
    if (hook) hook(dialog);
    if (!window) return std::nullopt;
    if (!answer) return -1;
    for (size_t i = 0; i < dialog.buttons.size(); ++i)
      if (dialog.buttons[i] == *answer) return static_cast<int>(i);
    return -1;
  }
  // The event is recorded before the hook runs, and the hook runs outside the lock. Hooks set
  // state_->unsaved to simulate editing at a chosen phase.
  void emit(const Progress& progress) override {
    std::function<void(const Progress&)> hook;
    {
      std::lock_guard lock(mutex_);
      events.push_back(progress);
      hook = on_emit;
    }
    if (hook) hook(progress);
  }
  // Records the path and returns a reason, as a failed exec would, so install goes on to its
  // closing message.
  std::string restart(const std::string& executable) override {
    restarted.push_back(executable);
    return "not in a test";
  }

  // Copies under the lock, because a check thread may still be adding dialogs.
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& d : dialogs) out.push_back(d.text);
    return out;
  }

  std::mutex mutex_;
  // false makes show answer nothing, as with no main window.
  bool window = true;
  // Button labels, consumed one per dialog, in order.
  std::deque<std::string> answers;
  std::vector<Dialog> dialogs;
  std::vector<Progress> events;
  std::vector<std::string> restarted;
  std::function<void(const Dialog&)> on_show;
  std::function<void(const Progress&)> on_emit;
};

// The event sequence in short: the opening "downloading 0", any further
// downloads as one "downloading", then "installing" and "finished ok|failed".
std::vector<std::string> shape(const std::vector<Progress>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    switch (e.phase) {
      case Progress::Phase::Downloading:
        if (out.empty())
          out.push_back(e.downloaded == 0 && !e.total ? "downloading 0" : "downloading ?");
        else if (out.back() != "downloading")
          out.push_back("downloading");
        break;
      case Progress::Phase::Installing:
        out.push_back("installing");
        break;
      case Progress::Phase::Finished:
        out.push_back(e.ok ? "finished ok" : "finished failed");
        break;
    }
  }
  return out;
}

class UpdaterTest : public ::testing::Test {
 protected:
  // The package is at least 200 KiB of numbered lines. Three files are served: the good 0.2.0
  // package, an older one whose bytes differ so its signature cannot pass for the 0.2.0 file, and
  // a tampered copy that differs in its first byte.
  static void SetUpTestSuite() {
    shared_ = new Shared();
    auto& s = *shared_;
    s.key = std::make_unique<SigningKey>(s.tree, "release");
    s.other = std::make_unique<SigningKey>(s.tree, "other");
    s.served = s.tree.dir("served");
    // Large enough to come in several chunks, and to be slow on /slow/.
    std::string bytes;
    // Stops once 204800 bytes or more are built.
    for (int i = 0; bytes.size() < 200 * 1024; ++i)
      bytes += "scrivlet package line " + std::to_string(i) + "\n";
    s.package = bytes;
    s.tree.file("served/scrivlet_0.2.0_amd64.deb", bytes);
    s.tree.file("served/scrivlet_0.1.9_amd64.deb", bytes + "older");
    s.tree.file("served/tampered_0.2.0_amd64.deb", "x" + bytes.substr(1));
    s.server = std::make_unique<TestServer>(s.served);
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  // Members are destroyed in reverse order, so the server is stopped before the tree holding its
  // files goes away.
  struct Shared {
    TempTree tree;
    std::unique_ptr<SigningKey> key, other;
    fs::path served;
    std::string package;
    std::unique_ptr<TestServer> server;
  };
  static Shared* shared_;

  // Runs before each test and again at the start of each table case. It reads install_status_, so
  // InstallationsThatFail sets that first. The installer writes each argument on its own line to
  // argv, copies its first argument to record_ and exits with install_status_, so installed() is
  // true whenever the installer ran, even when it then failed.
  void SetUp() override {
    desktop_ = std::make_shared<RecordingDesktop>();
    state_ = std::make_shared<UpdateState>();
    data_ = tree_.dir("data");
    record_ = tree_ / "installed";
    // Tests that run several cases start each afresh.
    fs::remove(record_);
    fs::remove(tree_ / "argv");
    installer_ = tree_.file("install.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                              (tree_ / "argv").string() + "'\ncp \"$1\" '" +
                                              record_.string() + "'\nexit " +
                                              std::to_string(install_status_) + "\n");
    // Makes the script executable, so posix_spawn runs it directly through its #! line.
    fs::permissions(installer_, fs::perms::owner_all);
  }

  // The signature Base64 for a served file, signed by `by` for `comment`.
  static std::string signature(const std::string& file, const std::string& comment,
                               const SigningKey* by = nullptr, bool legacy = false) {
    // Signs the served file with the release key unless another is given; check_and_install reads
    // the version from the comment, as the replay and no-version cases show.
    auto& s = *shared_;
    return base64((by ? by : s.key.get())->sign(s.served / file, comment, legacy));
  }

  static json manifest(const std::string& version, const std::string& url, const std::string& sig,
                       const std::string& notes = "Faster start.") {
    // One platform entry, linux-x86_64, the platform settings() selects.
    return {{"version", version},
            {"notes", notes},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", sig}}}}}};
  }

  // A good release 0.2.0 whose package comes through `route` ("" or a
  // misbehaviour of the server).
  static json good(const std::string& route = "") {
    // The signature is always over the good file, so route only changes how the server delivers
    // it.
    return manifest("0.2.0", shared_->server->url(route + "scrivlet_0.2.0_amd64.deb"),
                    signature("scrivlet_0.2.0_amd64.deb", "version:0.2.0"));
  }

  // Serves `body` as a manifest of its own and returns its address.
  std::string serve_manifest(const std::string& body) {
    // A counter and the test's name give each manifest a file of its own, so a later case never
    // gets an earlier body.
    const std::string name = "manifest-" + std::to_string(++manifests_) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             ".json";
    // Written into the served folder, where the running server picks it up.
    std::ofstream(shared_->served / name) << body;
    return shared_->server->url(name);
  }

  Settings settings(const std::string& endpoint) {
    // The 1 MiB bound is above the 200 KiB package, and the zero start-up delay lets
    // check_on_startup run at once. restart_executable is only recorded, never run, and ca_file
    // points at the served ca.pem.
    return {.endpoint = endpoint,
            .public_key = shared_->key->public_base64(),
            .running_version = kRunning,
            .platform = "linux-x86_64",
            .download_dir = data_,
            .install_command = {installer_.string()},
            .restart_executable = "/usr/bin/scrivlet",
            .ca_file = (shared_->served / "ca.pem").string(),
            .max_package_bytes = 1024 * 1024,
            .startup_delay = std::chrono::milliseconds(0)};
  }

  std::shared_ptr<Updater> updater(const std::string& endpoint) {
    // A fresh Updater per call shares the fixture's state_ and desktop_, so check_running is
    // shared between updaters as it is in the app.
    return std::make_shared<Updater>(settings(endpoint), state_, desktop_, download::curl_client());
  }

  // Runs one check from the menu against a manifest served with `body`.
  void check(const std::string& body, std::vector<std::string> answers = {}) {
    // Replaces any queued answers. run_check runs on the test thread, so everything is recorded
    // when it returns.
    desktop_->answers.assign(answers.begin(), answers.end());
    updater(serve_manifest(body))->run_check(true);
  }

  // True when the installer ran (it made the record), not only when it succeeded.
  bool installed() const { return fs::exists(record_); }

  // Nothing but the folder the test made is left in the data directory.
  std::vector<std::string> left_in_data() const {
    // The package file is removed on every path, so this is empty after any run.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::string question(const std::string& notes = "\n\nFaster start.") const {
    // The default notes match manifest()'s default "Faster start.".
    return std::string("Scrivlet 0.2.0 is available (you have 0.1.3).") + notes +
           "\n\nDownload and install it now?";
  }

  TempTree tree_;
  fs::path data_, record_, installer_;
  int install_status_ = 0;
  int manifests_ = 0;
  std::shared_ptr<RecordingDesktop> desktop_;
  std::shared_ptr<UpdateState> state_;
};

UpdaterTest::Shared* UpdaterTest::shared_ = nullptr;

// The closing message install shows after a successful installation whenever the process was not
// replaced.
const std::string kLater = "Scrivlet 0.2.0 will start the next time you open the app.";
// The same text as kUnsavedText, which lives in updater.cpp's anonymous namespace.
const std::string kUnsaved =
    "You have unsaved changes. Save or discard them, then choose Check for Updates… again.";

TEST_F(UpdaterTest, AcceptedReleaseIsVerifiedInstalledAndOffersARestart) {
  // "Install" answers the question, "Later" the restart question and "OK" the closing message.
  check(good().dump(), {"Install", "Later", "OK"});
  EXPECT_EQ(desktop_->texts(),
            (std::vector<std::string>{
                question(), "Scrivlet 0.2.0 is installed. Restart now to use it?", kLater}));
  ASSERT_EQ(desktop_->dialogs.size(), 3u);
  EXPECT_EQ(desktop_->dialogs[0].kind, DialogKind::Question);
  EXPECT_EQ(desktop_->dialogs[0].title, "Update Available");
  EXPECT_EQ(desktop_->dialogs[0].buttons, (std::vector<std::string>{"Install", "Later"}));
  EXPECT_EQ(desktop_->dialogs[1].title, "Update Installed");
  EXPECT_EQ(desktop_->dialogs[1].buttons, (std::vector<std::string>{"Restart", "Later"}));
  EXPECT_EQ(desktop_->dialogs[2].kind, DialogKind::Info);
  EXPECT_EQ(desktop_->dialogs[2].title, "Scrivlet Updates");

  EXPECT_EQ(shape(desktop_->events), (std::vector<std::string>{"downloading 0", "downloading",
                                                               "installing", "finished ok"}));
  const auto& events = desktop_->events;
  const std::uint64_t size = shared_->package.size();
  // The last download report is the completing one, with the announced total.
  const auto last = std::find_if(events.rbegin(), events.rend(), [](const Progress& p) {
    return p.phase == Progress::Phase::Downloading;
  });
  EXPECT_EQ(last->downloaded, size);
  // last.base() points one past the found report, so the loop checks every report after the
  // opening one, the last included; the served package announces its length, so each report
  // carries it.
  for (auto it = events.begin() + 1; it != last.base(); ++it) EXPECT_EQ(it->total, size);
  for (const auto& e : events) EXPECT_EQ(e.version, "0.2.0");

  // The installer got the verified bytes, as the one argument after its own.
  ASSERT_TRUE(installed());
  EXPECT_EQ(TempTree::slurp(record_), shared_->package);
  const std::string argv = tree_.read("argv");
  // Exactly one line: the path mkstemps made in data_, that is update-, six word characters, then
  // .deb.
  EXPECT_TRUE(RE2::FullMatch(argv, "\\Q" + data_.string() + "\\E/update-\\w{6}\\.deb\n")) << argv;
  EXPECT_TRUE(desktop_->restarted.empty());
  // The temporary package is gone even after a successful installation.
  EXPECT_TRUE(left_in_data().empty());
  EXPECT_FALSE(state_->check_running);
}

TEST_F(UpdaterTest, RestartRunsTheInstalledExecutable) {
  // "Restart" accepts; the recording desktop's failed restart then leads on to "OK" for the
  // closing message.
  check(good().dump(), {"Install", "Restart", "OK"});
  EXPECT_EQ(desktop_->restarted, (std::vector<std::string>{"/usr/bin/scrivlet"}));
  // The recording desktop cannot replace the process, so the app says when it will.
  EXPECT_EQ(desktop_->texts().back(), kLater);
}

TEST_F(UpdaterTest, LegacySignaturesRedirectsAndUnannouncedLengthsStillInstall) {
  // Three deliveries that must still succeed: a legacy signature format, a redirect that stays on
  // HTTPS, and a response without a content length, which leaves total unknown.
  const struct {
    const char* name;
    json manifest;
    bool total_known;
  } cases[] = {
      {"legacy signature",
       manifest("0.2.0", shared_->server->url("scrivlet_0.2.0_amd64.deb"),
                signature("scrivlet_0.2.0_amd64.deb", "version:0.2.0", nullptr, true)),
       true},
      {"HTTPS redirect", good("redirect/"), true},
      {"no content length", good("nolength/"), false},
  };
  for (const auto& c : cases) {
    // Resets the desktop, state, installer record and argv file between cases.
    SetUp();
    check(c.manifest.dump(), {"Install", "Later", "OK"});
    EXPECT_EQ(shape(desktop_->events), (std::vector<std::string>{"downloading 0", "downloading",
                                                                 "installing", "finished ok"}))
        << c.name;
    for (const auto& e : desktop_->events) {
      // The opening report has 0 bytes and no total in every case, so only later reports are
      // checked.
      if (e.phase == Progress::Phase::Downloading && e.downloaded > 0) {
        EXPECT_EQ(e.total.has_value(), c.total_known) << c.name;
      }
    }
    EXPECT_EQ(TempTree::slurp(record_), shared_->package) << c.name;
    EXPECT_TRUE(left_in_data().empty()) << c.name;
  }
}

// Refusals before the question: the person sees why only when they asked.
TEST_F(UpdaterTest, ChecksThatEndBeforeTheQuestion) {
  // Each case fails before any question, so the queued "Install" is never used and the error
  // dialog is the only one.
  auto& s = *shared_;
  const std::string url = s.server->url("scrivlet_0.2.0_amd64.deb");
  const std::string sig = signature("scrivlet_0.2.0_amd64.deb", "version:0.2.0");
  json http_url = good();
  // Port 1 is never contacted: the manifest is refused for its non-HTTPS package address.
  http_url["platforms"]["linux-x86_64"]["url"] = "http://127.0.0.1:1/scrivlet_0.2.0_amd64.deb";
  json missing = good();
  missing.erase("version");
  // Valid Base64 of text that is not a minisign signature.
  std::string malformed_sig = base64("untrusted comment: x\nnot a signature\n");
  const struct {
    const char* name;
    std::string body;
    std::string text;  // the error after "Could not check for updates.\n\n"
  } cases[] = {
      {"signature by another key",
       manifest("0.2.0", url, signature("scrivlet_0.2.0_amd64.deb", "version:0.2.0", s.other.get()))
           .dump(),
       "the release cannot be trusted: the release is signed by another key than this build "
       "trusts"},
      {"older package replayed as newer",
       manifest("0.2.0", s.server->url("scrivlet_0.1.9_amd64.deb"),
                signature("scrivlet_0.1.9_amd64.deb", "version:0.1.9"))
           .dump(),
       "the release cannot be trusted: its signature is for version 0.1.9, not 0.2.0"},
      {"signature naming no version",
       manifest("0.2.0", url, signature("scrivlet_0.2.0_amd64.deb", "file:scrivlet.deb")).dump(),
       "the release cannot be trusted: its signature names no version"},
      {"malformed signature file", manifest("0.2.0", url, malformed_sig).dump(),
       "the release signature is malformed: the signature is not a minisign signature file"},
      {"manifest not JSON", "<html>oops</html>", "the release manifest is not JSON"},
      {"manifest missing its version", missing.dump(), "the release manifest has no \"version\""},
      {"package over http", http_url.dump(),
       "the release manifest's package address is not HTTPS: "
       "http://127.0.0.1:1/scrivlet_0.2.0_amd64.deb"},
      {"manifest over 1 MB", std::string(1024 * 1024 + 1, ' '),
       "the release feed could not be read: the download is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SetUp();
    check(c.body, {"Install"});
    ASSERT_EQ(desktop_->dialogs.size(), 1u) << c.name;
    EXPECT_EQ(desktop_->dialogs[0].kind, DialogKind::Error) << c.name;
    EXPECT_EQ(desktop_->dialogs[0].title, "Scrivlet Updates") << c.name;
    // Only the start is compared, leaving room for detail after it.
    EXPECT_TRUE(desktop_->dialogs[0].text.starts_with("Could not check for updates.\n\n" + c.text))
        << c.name << ": " << desktop_->dialogs[0].text;
    // Nothing reaches install, so there is no progress event, no installer run and no file left.
    EXPECT_TRUE(desktop_->events.empty()) << c.name;
    EXPECT_FALSE(installed()) << c.name;
    EXPECT_TRUE(left_in_data().empty()) << c.name;
  }
}

// Regular expressions, because the 404 text ends with the address and connection errors are worded
// by the HTTP library.
TEST_F(UpdaterTest, UnreachableFeeds) {
  const struct {
    const char* name;
    std::string endpoint;
    std::string pattern;
  } cases[] = {
      {"404", shared_->server->url("no-such-manifest.json"),
       "the release feed could not be read: the server answered with HTTP status 404 \\(.*\\)"},
      {"connection refused", "https://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json",
       "the release feed could not be read: .*(refused|Failed to connect).*"},
      {"feed over http", "http://127.0.0.1/latest.json",
       "the release feed's address is not HTTPS: http://127.0.0.1/latest.json"},
      {"redirected to http", shared_->server->url("redirect-http/latest.json"),
       "the release feed could not be read: the server redirected the download to an address "
       "that is not HTTPS .*"},
  };
  for (const auto& c : cases) {
    SetUp();
    updater(c.endpoint)->run_check(true);
    ASSERT_EQ(desktop_->dialogs.size(), 1u) << c.name;
    std::string text = desktop_->dialogs[0].text;
    EXPECT_TRUE(RE2::FullMatch(text, "Could not check for updates\\.\n\n" + c.pattern)) << text;
    EXPECT_TRUE(desktop_->events.empty());
  }
}

// Failures after "Install": always shown, always ending with "finished" false.
TEST_F(UpdaterTest, InstallationsThatFail) {
  // Every case answers "Install", then "OK" to the error. The package 404 and the http redirect
  // fail before a byte arrives, so only the opening report appears. A truncated download fails
  // after some bytes, and the tampered package reaches installing. Status 126 is read as refused
  // authentication and 100 gets the generic text; both carry the administrator advice.
  auto& s = *shared_;
  const struct {
    const char* name;
    json manifest;
    int install_status;
    std::vector<std::string> shape;
    std::string pattern;  // the error after "Could not install Scrivlet 0.2.0.\n\n"
  } cases[] = {
      {"tampered package",
       manifest("0.2.0", s.server->url("tampered_0.2.0_amd64.deb"),
                signature("scrivlet_0.2.0_amd64.deb", "version:0.2.0")),
       0,
       {"downloading 0", "downloading", "installing", "finished failed"},
       "the package's signature is not valid: the package does not match its signature"},
      {"package 404",
       manifest("0.2.0", s.server->url("gone_0.2.0_amd64.deb"),
                signature("scrivlet_0.2.0_amd64.deb", "version:0.2.0")),
       0,
       {"downloading 0", "finished failed"},
       "the download failed: the server answered with HTTP status 404 \\(https://.*\\)"},
      {"truncated download",
       good("truncate/"),
       0,
       {"downloading 0", "downloading", "finished failed"},
       "the download failed: the download ended before it was complete \\(https://.*\\)"},
      {"redirect to http",
       good("redirect-http/"),
       0,
       {"downloading 0", "finished failed"},
       "the download failed: the server redirected the download to an address that is not "
       "HTTPS .*"},
      {"authentication refused",
       good(),
       126,
       {"downloading 0", "downloading", "installing", "finished failed"},
       "authentication failed or was cancelled\n\nInstalling the update needs administrator "
       "rights\\. You can also download it from\nhttps://127\\.0\\.0\\.1:\\d+/"
       "scrivlet_0\\.2\\.0_amd64\\.deb\nand install it with:\nsudo apt install "
       "\\./scrivlet_0\\.2\\.0_amd64\\.deb"},
      {"package manager failed",
       good(),
       100,
       {"downloading 0", "downloading", "installing", "finished failed"},
       "failed to install a \\.deb package \\(the installer exited with status 100\\)\n\n"
       "Installing the update needs administrator rights\\.(.|\n)*"},
  };
  for (const auto& c : cases) {
    // Set before SetUp, which writes it into the installer script.
    install_status_ = c.install_status;
    SetUp();
    check(c.manifest.dump(), {"Install", "OK"});
    EXPECT_EQ(shape(desktop_->events), c.shape) << c.name;
    ASSERT_EQ(desktop_->dialogs.size(), 2u) << c.name;
    EXPECT_EQ(desktop_->dialogs[1].kind, DialogKind::Error) << c.name;
    EXPECT_TRUE(RE2::FullMatch(desktop_->dialogs[1].text,
                               "Could not install Scrivlet 0\\.2\\.0\\.\n\n" + c.pattern))
        << c.name << ": " << desktop_->dialogs[1].text;
    // Only the installer that refused saw the file; none kept it.
    EXPECT_EQ(installed(), c.install_status != 0) << c.name;
    // The temporary package is removed whether the download, the check or the installer failed.
    EXPECT_TRUE(left_in_data().empty()) << c.name;
  }
}

// The nolength route sends no content length, so the 64 KiB bound must trip while the 200 KiB body
// arrives, not from a header.
TEST_F(UpdaterTest, PackageLargerThanTheBoundIsRefusedWhileItComes) {
  auto small = settings(serve_manifest(good("nolength/").dump()));
  small.max_package_bytes = 64 * 1024;
  // Answers the question, then the error dialog.
  desktop_->answers = {"Install", "OK"};
  std::make_shared<Updater>(small, state_, desktop_, download::curl_client())->run_check(true);
  ASSERT_EQ(desktop_->dialogs.size(), 2u);
  EXPECT_TRUE(desktop_->dialogs[1].text.starts_with(
      "Could not install Scrivlet 0.2.0.\n\nthe download failed: the download is larger than "
      "65536 bytes"))
      << desktop_->dialogs[1].text;
  EXPECT_EQ(shape(desktop_->events).back(), "finished failed");
  EXPECT_TRUE(left_in_data().empty());
}

TEST_F(UpdaterTest, UnsavedEditsStopTheUpdate) {
  // Before the download: only the warning, nothing downloaded, no event.
  state_->unsaved = true;
  // The refusal comes before the first emit, so there are no events and no download.
  check(good().dump(), {"Install", "OK"});
  EXPECT_EQ(desktop_->texts(), (std::vector<std::string>{question(), kUnsaved}));
  EXPECT_EQ(desktop_->dialogs[1].kind, DialogKind::Warning);
  EXPECT_TRUE(desktop_->events.empty());

  // Editing starts while a slow server sends the package: refused after it came.
  SetUp();
  // The first report with bytes sets unsaved. The download still completes and is verified, and
  // the second check refuses before the installer runs, so installing is followed by finished
  // failed and only the warning is shown.
  desktop_->on_emit = [this](const Progress& p) {
    if (p.phase == Progress::Phase::Downloading && p.downloaded > 0) state_->unsaved = true;
  };
  check(good("slow/").dump(), {"Install", "OK"});
  EXPECT_EQ(desktop_->texts(), (std::vector<std::string>{question(), kUnsaved}));
  auto events = shape(desktop_->events);
  EXPECT_EQ(events, (std::vector<std::string>{"downloading 0", "downloading", "installing",
                                              "finished failed"}));
  // The slow server's pieces come 60 ms apart: several reports, not one per piece.
  const auto reports =
      std::count_if(desktop_->events.begin(), desktop_->events.end(),
                    [](const Progress& p) { return p.phase == Progress::Phase::Downloading; });
  // The count includes the opening zero-byte report.
  EXPECT_GT(reports, 2);
  EXPECT_LT(reports, 14);
  EXPECT_FALSE(installed());
  EXPECT_TRUE(left_in_data().empty());

  // Editing starts after the installation: no restart question.
  SetUp();
  // Set when Finished ok is emitted, before the restart question, so that question is skipped and
  // "OK" answers the closing message.
  desktop_->on_emit = [this](const Progress& p) {
    if (p.phase == Progress::Phase::Finished) state_->unsaved = true;
  };
  check(good().dump(), {"Install", "OK"});
  EXPECT_EQ(desktop_->texts(), (std::vector<std::string>{question(), kLater}));
  EXPECT_TRUE(installed());
}

TEST_F(UpdaterTest, SecondCheckWhileOneRuns) {
  // The first check waits in its question until both later checks are done.
  std::mutex m;
  std::condition_variable cv;
  bool asked = false, release = false;
  // Only the question blocks, and cv.wait releases the lock while waiting, so the test thread can
  // go on and run the later checks.
  desktop_->on_show = [&](const Dialog& d) {
    if (d.title != "Update Available") return;
    std::unique_lock lock(m);
    asked = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  desktop_->answers = {"Later"};
  auto first = updater(serve_manifest(good().dump()));
  // On its own thread, because its question blocks until release is set.
  std::thread running([&] { first->run_check(true); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return asked; });
  }
  desktop_->on_show = nullptr;
  auto second = updater(serve_manifest(good().dump()));
  second->run_check(false);  // a start-up check: skipped without a word
  second->run_check(true);   // from the menu: told
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  running.join();
  EXPECT_EQ(desktop_->texts(),
            (std::vector<std::string>{question(), "An update check is already running."}));
  EXPECT_FALSE(state_->check_running);
  // The first check was answered "Later", so nothing was downloaded.
  EXPECT_TRUE(desktop_->events.empty());
}

// Start-up checks show no dialog and log only errors; menu checks show each outcome as a single
// dialog.
TEST_F(UpdaterTest, MenuChecksTellWhatStartUpChecksKeepToThemselves) {
  const std::string sig = signature("scrivlet_0.2.0_amd64.deb", "version:0.2.0");
  // A release equal to the running version, which does not count as newer.
  const std::string current =
      manifest(kRunning, shared_->server->url("scrivlet_0.2.0_amd64.deb"), sig).dump();
  const struct {
    const char* name;
    std::string endpoint;
    std::string menu_text;
    std::string log;  // the start-up check's standard error
  } cases[] = {
      {"not configured", "", "Updates are not configured for this build.", ""},
      {"latest version", serve_manifest(current), "Scrivlet 0.1.3 is the latest version.", ""},
      {"older version offered", serve_manifest(manifest("0.1.2", "https://h/x.deb", sig).dump()),
       "Scrivlet 0.1.3 is the latest version.", ""},
      {"feed not JSON", serve_manifest("nope"),
       "Could not check for updates.\n\nthe release manifest is not JSON",
       "[updater] the release manifest is not JSON\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    ::testing::internal::CaptureStderr();
    // The start-up run, on the test thread, with standard error captured.
    updater(c.endpoint)->run_check(false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log) << c.name;
    EXPECT_TRUE(desktop_->dialogs.empty()) << c.name;
    ::testing::internal::CaptureStderr();
    updater(c.endpoint)->run_check(true);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(desktop_->texts(), std::vector<std::string>{c.menu_text}) << c.name;
  }
}

// check_on_startup runs on a detached thread with zero delay. The hook fulfils the promise when
// the question shows, and the test waits up to 20 s for it. With "Later" declining, only one
// dialog appears, so set_value runs once.
TEST_F(UpdaterTest, StartUpCheckAsksToo) {
  desktop_->answers = {"Later"};
  std::promise<void> asked;
  desktop_->on_show = [&](const Dialog&) { asked.set_value(); };
  updater(serve_manifest(good().dump()))->check_on_startup();
  ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The check ends right after its question was declined.
  while (state_->check_running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(desktop_->texts(), std::vector<std::string>{question()});
}

// Blank or empty notes add nothing; real notes follow two newlines, untrimmed.
TEST_F(UpdaterTest, ReleaseNotesOnlyWhenTheyHaveText) {
  const struct {
    std::string notes;
    std::string shown;
  } cases[] = {
      {" \n\t ", ""},
      {"", ""},
      {"Fixes.\nMore fixes.", "\n\nFixes.\nMore fixes."},
  };
  for (const auto& c : cases) {
    SetUp();
    json m = good();
    m["notes"] = c.notes;
    check(m.dump(), {"Later"});
    EXPECT_EQ(desktop_->texts(), std::vector<std::string>{question(c.shown)});
  }
}

TEST_F(UpdaterTest, WithoutAMainWindowMessagesGoToStandardErrorAndQuestionsAreDeclined) {
  // With no window, the first message goes to standard error. The second check's question returns
  // nothing, which declines it, so nothing is downloaded, and questions are never logged.
  desktop_->window = false;
  ::testing::internal::CaptureStderr();
  updater("")->run_check(true);
  check(good().dump(), {"Install"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[updater] Updates are not configured for this build.\n");
  EXPECT_TRUE(desktop_->events.empty());
  EXPECT_FALSE(installed());
}

// Compared as exact strings, so member order is checked as well as the values.
TEST(UpdateProgressJson, MembersInThePartOrder) {
  using P = Progress::Phase;
  const struct {
    Progress progress;
    const char* json;
  } cases[] = {
      {{P::Downloading, "0.2.0", 0, std::nullopt},
       R"({"phase":"downloading","version":"0.2.0","downloaded":0,"total":null})"},
      {{P::Downloading, "0.2.0", 512, 1024},
       R"({"phase":"downloading","version":"0.2.0","downloaded":512,"total":1024})"},
      {{P::Installing, "0.2.0"}, R"({"phase":"installing","version":"0.2.0"})"},
      {{P::Finished, "0.2.0", 0, std::nullopt, true},
       R"({"phase":"finished","version":"0.2.0","ok":true})"},
      {{P::Finished, "0.2.0", 0, std::nullopt, false},
       R"({"phase":"finished","version":"0.2.0","ok":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.progress), c.json);
}

// The advice appears only when needs_admin is set, and a url with no slash is named whole.
TEST(InstallErrorText, AdministratorAdviceOnlyForInstallationFailures) {
  EXPECT_EQ(install_error_text("0.2.0", {"the download failed: x", false},
                               "https://h/releases/scrivlet_0.2.0_amd64.deb"),
            "Could not install Scrivlet 0.2.0.\n\nthe download failed: x");
  EXPECT_EQ(install_error_text("0.2.0", {"authentication failed or was cancelled", true},
                               "https://h/releases/scrivlet_0.2.0_amd64.deb"),
            "Could not install Scrivlet 0.2.0.\n\nauthentication failed or was cancelled\n\n"
            "Installing the update needs administrator rights. You can also download it from\n"
            "https://h/releases/scrivlet_0.2.0_amd64.deb\nand install it with:\n"
            "sudo apt install ./scrivlet_0.2.0_amd64.deb");
  EXPECT_TRUE(install_error_text("1.0.0", {"e", true}, "no-slash")
                  .ends_with("\nno-slash\nand install it with:\nsudo apt install ./no-slash"));
}

}  // namespace
}  // namespace scrivlet::updater
