/*
 * Exercises the command table and its dispatchers end to end: the table's fixed rows and kinds,
 * argument checking with its exact failure texts, the JSON envelopes handlers answer with, and how
 * dispatch and dispatch_upload split work between the caller and the spawn callback. Table tests
 * call command_table, find_command and check_args directly. Fixture tests run commands through
 * run_command against real state rooted in a per-test temporary directory, so the registry file,
 * drafts and last-read stores all land there. Dispatch tests pass a spawn that only collects
 * tasks, so they can count what was handed off and run it by hand.
 */
#include "commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "platform/fake_shell.h"
#include "worker_pool.h"

namespace scrivlet {
namespace {

using nlohmann::json;

// Each test gets its own directory and fresh state; AppState is built in SetUp because it needs
// the registry path under that directory, while the other states are plain members.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id plus the test name keep separate tests and concurrent test runs from sharing
    // a directory; TearDown removes the whole tree.
    dir_ = std::filesystem::temp_directory_path() /
           ("scrivlet-commands-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    app_ = std::make_unique<AppState>(dir_ / "projects.json");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The shell is null, so any command that needs a window answers with the 500 envelope checked in
  // WindowCommandsNeedAWindow.
  CommandContext ctx() { return {*app_, watch_, previews_, update_, nullptr}; }
  // Goes straight to run_command, skipping parsing and spawn; find_command returns null for an
  // unknown name, so callers pass only names that are in the table.
  Reply run(std::string_view name, const json& args) {
    auto c = ctx();
    return run_command(*find_command(name), args, c);
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppState> app_;
  WatchState watch_;
  PreviewState previews_;
  UpdateState update_;
};

// A value of the right type for each kind of argument.
json valid_value(ArgType type) {
  // Each value passes its own type's check; Any gets an empty object so that it differs from the
  // null that counts as absent.
  switch (type) {
    case ArgType::Text:
      return "x";
    case ArgType::Bool:
      return true;
    case ArgType::TextList:
      return json::array({"a"});
    case ArgType::Any:
      return json::object();
  }
  // Reached only for a value outside the four enumerators.
  return nullptr;
}

TEST(CommandTable, HasEveryCommandWithItsKind) {
  using enum CommandKind;
  // Compared position by position, so a row added anywhere but the end shifts every later
  // comparison; registry edits, unwatch_project and set_unsaved_changes are Sync, everything
  // touching files or the window is Async.
  const std::vector<std::pair<std::string_view, CommandKind>> expected = {
      {"list_projects", Sync},         {"create_project", Sync},
      {"update_project", Sync},        {"delete_project", Sync},
      {"list_markdown_files", Async},  {"read_markdown_file", Async},
      {"read_markdown_contents", Async}, {"save_markdown_file", Async},   {"read_markdown_asset", Async},
      {"resolve_code_refs", Async},    {"read_code_file", Async},
      {"get_doc_graph", Async},        {"watch_project", Async},
      {"unwatch_project", Sync},       {"set_unsaved_changes", Sync},
      {"save_export_html", Async},     {"print_export_html", Async},
      {"reveal_markdown_file", Async}, {"open_markdown_file_externally", Async},
      {"inspect_dropped_path", Async}, {"save_draft", Async},
      {"read_draft", Async},           {"discard_draft", Async},
      {"list_drafts", Async},          {"mark_document_read", Async},
      {"read_last_read", Async},       {"read_stored_version", Async},
      {"list_changed_documents", Async},
  };
  auto table = command_table();
  // The size check comes first so the indexed loop cannot read past either list when rows are
  // added or removed.
  ASSERT_EQ(table.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table[i].name, expected[i].first);
    EXPECT_EQ(table[i].kind, expected[i].second) << expected[i].first;
  }
  EXPECT_EQ(find_command("no_such_command"), nullptr);
}

// Walks every row: each required argument, when absent, gives the
// missing-key text; each typed argument, given the wrong type, names its key
// and command; a full set of valid arguments passes.
TEST(CommandTable, EveryRowChecksItsArguments) {
  for (const auto& command : command_table()) {
    json full = json::object();
    // The full object is built from the row's own specs, so every row is covered without its keys
    // being listed here.
    for (const auto& spec : command.args) full[std::string(spec.key)] = valid_value(spec.type);
    EXPECT_EQ(check_args(command, full), std::nullopt) << command.name;

    for (const auto& spec : command.args) {
      const std::string key(spec.key);
      const std::string name(command.name);
      json without = full;
      without.erase(key);
      auto absent = check_args(command, without);
      // Optional and Any arguments must accept both an erased key and an explicit null, matching
      // Args::any treating absent as null.
      if (spec.optional || spec.type == ArgType::Any) {
        EXPECT_EQ(absent, std::nullopt) << name << " " << key;
        json null_given = full;
        null_given[key] = nullptr;
        EXPECT_EQ(check_args(command, null_given), std::nullopt) << name << " " << key;
      } else {
        // For example a missing unsaved on set_unsaved_changes gives "invalid args `unsaved` for
        // command `set_unsaved_changes`: command set_unsaved_changes missing required key
        // unsaved".
        EXPECT_EQ(absent, "invalid args `" + key + "` for command `" + name + "`: command " + name +
                              " missing required key " + key);
      }
      // Any accepts every JSON value, so there is no wrong type to try.
      if (spec.type == ArgType::Any) continue;
      json wrong = full;
      // A number is the wrong type for Text, and the string "5" is wrong for both Bool and
      // TextList.
      wrong[key] = spec.type == ArgType::Text ? json(5) : json("5");
      auto failure = check_args(command, wrong);
      ASSERT_TRUE(failure) << name << " " << key;
      // Only the prefix is pinned here; the rest depends on the value and is checked in
      // DescribesTheWrongValue.
      EXPECT_EQ(failure->rfind("invalid args `" + key + "` for command `" + name + "`: ", 0), 0u)
          << *failure;
    }
  }
}

TEST(CommandTable, DescribesTheWrongValue) {
  const auto& command = *find_command("set_unsaved_changes");
  // The text names the JSON type and value found, then the expected type; for a list, the
  // offending element is described (integer 1 against a string), not the array.
  EXPECT_EQ(check_args(command, {{"unsaved", "true"}}),
            "invalid args `unsaved` for command `set_unsaved_changes`: invalid type: string "
            "\"true\", expected a boolean");
  EXPECT_EQ(check_args(*find_command("resolve_code_refs"), {{"refs", {"a", 1}}}),
            "invalid args `refs` for command `resolve_code_refs`: invalid type: integer `1`, "
            "expected a string");
}

TEST_F(CommandsTest, ArgumentFailureChangesNoState) {
  // Arguments are checked before the handler runs, so the rejected string "false" leaves unsaved
  // true; the accepted call's null payload becomes the body "null".
  update_.unsaved = true;
  auto reply = run("set_unsaved_changes", {{"unsaved", "false"}});
  EXPECT_EQ(reply.kind, Reply::Kind::ArgumentError);
  EXPECT_TRUE(update_.unsaved);
  reply = run("set_unsaved_changes", {{"unsaved", false}});
  EXPECT_EQ(reply.kind, Reply::Kind::Ok);
  EXPECT_EQ(reply.body, "null");
  EXPECT_FALSE(update_.unsaved);
}

TEST_F(CommandsTest, EnvelopesKeepStatusAndMemberOrder) {
  auto reply = run("delete_project", {{"id", "ghost"}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  // The envelope puts error before status, relying on Payload keeping members in build order.
  EXPECT_EQ(reply.body, R"({"error":"Project not found: ghost","status":404})");

  // Checked before the project is resolved, so an unknown project is not reported.
  for (const json& args :
       {json{{"projectId", "ghost"}}, json{{"projectId", "ghost"}, {"refs", nullptr}}}) {
    // Both an absent refs and an explicit null pass the argument check and reach the handler,
    // which answers 400 before looking up the ghost project.
    reply = run("resolve_code_refs", args);
    EXPECT_EQ(reply.body, R"({"error":"Request body must include a refs array","status":400})");
  }
  // With nothing watched, unwatch_project still succeeds with a null payload.
  EXPECT_EQ(run("unwatch_project", json::object()).body, "null");
}

TEST_F(CommandsTest, RegistryCommandsRoundTrip) {
  // The name is trimmed on create: " Docs " comes back as "Docs".
  auto created = run("create_project", {{"input", {{"name", " Docs "}, {"folderPath", dir_}}}});
  ASSERT_EQ(created.kind, Reply::Kind::Ok) << created.body;
  auto project = json::parse(created.body)["project"];
  EXPECT_EQ(project["name"], "Docs");

  auto listed = json::parse(run("list_projects", json::object()).body);
  ASSERT_EQ(listed["projects"].size(), 1u);
  EXPECT_EQ(listed["projects"][0]["id"], project["id"]);
  // Members in their written order.
  EXPECT_EQ(run("list_projects", json::object()).body.find(R"({"projects":[{"id":)"), 0u);

  // Deleting by the id taken from the create reply empties the list, so ids round-trip through the
  // registry.
  auto deleted = run("delete_project", {{"id", project["id"]}});
  EXPECT_EQ(deleted.kind, Reply::Kind::Ok);
  EXPECT_EQ(json::parse(run("list_projects", json::object()).body)["projects"].size(), 0u);
}

TEST_F(CommandsTest, PoisonedRegistryLockAnswers500) {
  // Letting an exception unwind through a held guard leaves the registry lock poisoned, which
  // every following call must report.
  try {
    auto guard = app_->registry_lock.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  for (std::string_view name : {"create_project", "update_project", "delete_project"}) {
    // One argument object serves all three commands: extra keys are not rejected by the check, so
    // each row picks out the keys it declares and reaches the lock.
    auto reply = run(name, {{"id", "x"}, {"input", {{"name", "n"}, {"folderPath", dir_}}}});
    EXPECT_EQ(reply.body, R"({"error":"Registry lock poisoned","status":500})") << name;
  }
  // No mutating command got far enough to write the registry file.
  EXPECT_FALSE(std::filesystem::exists(app_->config_path));
}

TEST_F(CommandsTest, DispatchRunsSyncAtOnceAndAsyncThroughSpawn) {
  auto c = ctx();
  std::vector<std::function<void()>> spawned;
  auto spawn = [&](std::function<void()> task) { spawned.push_back(std::move(task)); };
  std::vector<Reply> answers;
  auto answer = [&](Reply r) { answers.push_back(std::move(r)); };

  // A sync command answers inside dispatch and never calls spawn.
  dispatch("list_projects", "{}", c, spawn, answer);
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_TRUE(spawned.empty());

  // An async command only queues here; its answer arrives when the queued task runs, on whatever
  // thread runs it.
  dispatch("resolve_code_refs", "{}", c, spawn, answer);
  EXPECT_EQ(answers.size(), 1u);
  ASSERT_EQ(spawned.size(), 1u);
  spawned[0]();
  EXPECT_EQ(answers.size(), 2u);

  // Rejections are answered at once and never occupy a worker.
  dispatch("read_markdown_file", "{}", c, spawn, answer);
  dispatch("no_such_command", "{}", c, spawn, answer);
  dispatch("list_projects", "not json", c, spawn, answer);
  EXPECT_EQ(spawned.size(), 1u);
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[2].kind, Reply::Kind::ArgumentError);
  EXPECT_EQ(answers[3].kind, Reply::Kind::UnknownCommand);
  EXPECT_EQ(answers[3].body, "command no_such_command not found");
  EXPECT_EQ(answers[4].kind, Reply::Kind::ArgumentError);
}

TEST_F(CommandsTest, ExceptionInsideAnOperationBecomes500AndLeavesOthersAlone) {
  Command throwing{
      "explode", CommandKind::Async, {}, [](const Args&, CommandContext&) -> Result<Payload> {
        // The exception's message becomes the error text of a 500 envelope.
        throw std::runtime_error("disk on fire");
      }};
  auto c = ctx();
  // Twenty throwing and twenty listing calls interleave on four workers; each reply is tied to its
  // call by its own promise, so a throw in one run_command must not disturb the others.
  WorkerPool pool(4);
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 40; ++i) {
    auto promise = std::make_shared<std::promise<Reply>>();
    replies.push_back(promise->get_future());
    // Odd indexes throw; even ones list projects, which is empty in this fixture.
    const Command& command = i % 2 ? throwing : *find_command("list_projects");
    pool.spawn(
        [&, &command = command, promise] { promise->set_value(run_command(command, {}, c)); });
  }
  for (int i = 0; i < 40; ++i) {
    Reply r = replies[i].get();
    if (i % 2) {
      EXPECT_EQ(r.body, R"({"error":"disk on fire","status":500})");
    } else {
      EXPECT_EQ(r.kind, Reply::Kind::Ok);
      EXPECT_EQ(r.body, R"({"projects":[]})");
    }
  }
}

TEST_F(CommandsTest, ProjectCommandsResolveTheProjectFirst) {
  // Every project-scoped command resolves its project before using path, content or hash: with no
  // projects it reports none enabled, and with an unknown id it answers 404.
  for (std::string_view name :
       {"list_markdown_files", "read_markdown_file", "read_markdown_contents", "get_doc_graph",
        "read_code_file", "watch_project", "read_markdown_asset", "save_draft", "read_draft",
        "discard_draft", "list_drafts", "mark_document_read", "read_last_read",
        "read_stored_version", "list_changed_documents"}) {
    // Sixty-four lower-case hex digits, the form read_stored_version accepts, so no hash check can
    // answer before the project error.
    const std::string hash(64, 'a');
    EXPECT_EQ(
        run(name, {{"path", "a.md"}, {"paths", {"a.md"}}, {"content", "x"}, {"hash", hash}}).body,
        R"({"error":"No enabled projects available","status":400})")
        << name;
    EXPECT_EQ(run(name, {{"projectId", "ghost"},
                         {"path", "a.md"},
                         {"paths", {"a.md"}},
                         {"content", "x"},
                         {"hash", hash}})
                  .body,
              R"({"error":"Project not found: ghost","status":404})")
        << name;
  }
  auto created = run("create_project", {{"input", {{"name", "Docs"}, {"folderPath", dir_}}}});
  ASSERT_EQ(created.kind, Reply::Kind::Ok);
  std::filesystem::create_directories(dir_ / "guide");
  std::ofstream(dir_ / "guide" / "intro.md") << "old";
  // With no projectId the call uses the one project just created; the file already exists, so no
  // create flag is needed.
  auto saved = run("save_markdown_file", {{"path", "guide/intro.md"}, {"content", "# Hi\n"}});
  ASSERT_EQ(saved.kind, Reply::Kind::Ok) << saved.body;
  auto listed = json::parse(run("list_markdown_files", json::object()).body);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["path"], "guide/intro.md");
  // content is included only when includeContent is true.
  EXPECT_FALSE(listed[0].contains("content"));
  listed = json::parse(run("list_markdown_files", {{"includeContent", true}}).body);
  EXPECT_EQ(listed[0]["content"], "# Hi\n");
  auto contents = run("read_markdown_contents", {{"paths", {"guide/intro.md"}}});
  ASSERT_EQ(contents.kind, Reply::Kind::Ok) << contents.body;
  EXPECT_EQ(json::parse(contents.body)["files"][0]["content"], "# Hi\n");
  // paths is required by read_markdown_contents, so the empty object fails the argument check.
  EXPECT_EQ(run("read_markdown_contents", json::object()).kind, Reply::Kind::ArgumentError);
}

TEST_F(CommandsTest, DraftsThroughTheTableAndGoneWithTheirProject) {
  const auto folder = dir_ / "project";
  std::filesystem::create_directories(folder);
  auto created = run("create_project", {{"input", {{"name", "Docs"}, {"folderPath", folder}}}});
  ASSERT_EQ(created.kind, Reply::Kind::Ok) << created.body;
  const std::string id = json::parse(created.body)["project"]["id"];

  // The reply to read_draft carries baseHash in place of the baseContent given here.
  auto saved = run("save_draft", {{"projectId", id},
                                  {"path", "docs/gone.md"},
                                  {"content", "draft\r\n"},
                                  {"baseLastModified", "2024-05-01T09:30:00.999Z"},
                                  {"baseContent", "abc"}});
  ASSERT_EQ(saved.kind, Reply::Kind::Ok) << saved.body;
  const auto stamp = json::parse(saved.body)["savedAt"].get<std::string>();
  EXPECT_EQ(run("read_draft", {{"path", "docs/gone.md"}}).body,
            R"({"path":"docs/gone.md","content":"draft\r\n","savedAt":")" + stamp +
                R"(","baseLastModified":"2024-05-01T09:30:00.999Z","baseHash":)"
                R"("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})");
  EXPECT_EQ(run("list_drafts", {{"projectId", id}}).body,
            R"({"drafts":[{"path":"docs/gone.md","savedAt":")" + stamp + R"("}]})");
  // A path leaving the project answers 403 and a non-.md path 400.
  EXPECT_EQ(run("save_draft", {{"path", "../x.md"}, {"content", "x"}}).body,
            R"({"error":"Access denied","status":403})");
  EXPECT_EQ(run("read_draft", {{"path", "a.txt"}}).body,
            R"({"error":"Only .md files are allowed","status":400})");
  // The store is beside the registry, not in the project.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "drafts"));

  // Discarding answers null, and reading the discarded path then answers null as well.
  EXPECT_EQ(run("discard_draft", {{"path", "docs/gone.md"}}).body, "null");
  EXPECT_EQ(run("read_draft", {{"path", "docs/gone.md"}}).body, "null");

  // A second draft is saved so deleting the project has something to remove; afterwards no regular
  // file remains under drafts, though directories may.
  ASSERT_EQ(run("save_draft", {{"path", "kept.md"}, {"content", "x"}}).kind, Reply::Kind::Ok);
  ASSERT_EQ(run("delete_project", {{"id", id}}).kind, Reply::Kind::Ok);
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "drafts"))
    EXPECT_FALSE(e.is_regular_file()) << e.path();
}

TEST_F(CommandsTest, LastReadVersionsThroughTheTableAndGoneWithTheirProject) {
  const auto folder = dir_ / "project";
  std::filesystem::create_directories(folder / "docs");
  std::ofstream(folder / "docs" / "a.md") << "first";
  auto created = run("create_project", {{"input", {{"name", "Docs"}, {"folderPath", folder}}}});
  ASSERT_EQ(created.kind, Reply::Kind::Ok) << created.body;
  const std::string id = json::parse(created.body)["project"]["id"];

  // The first listing counts what is there as read.
  EXPECT_EQ(run("list_changed_documents", {{"projectId", id}}).body, R"({"documents":[]})");
  // Rewriting after the first listing makes a.md changed but not new.
  std::ofstream(folder / "docs" / "a.md") << "second";
  const auto listed = json::parse(run("list_changed_documents", json::object()).body);
  ASSERT_EQ(listed["documents"].size(), 1u) << listed;
  EXPECT_EQ(listed["documents"][0]["path"], "docs/a.md");
  EXPECT_EQ(listed["documents"][0]["isNew"], false);

  // The leading ./ is normalized to docs/a.md, and the hash returned matches the one listed as
  // changed, after which the list is empty again.
  auto marked = run("mark_document_read", {{"path", "./docs/a.md"}, {"content", "second"}});
  ASSERT_EQ(marked.kind, Reply::Kind::Ok) << marked.body;
  const auto mark = json::parse(marked.body);
  const std::string hash = mark["hash"];
  EXPECT_EQ(listed["documents"][0]["hash"], hash);
  EXPECT_EQ(run("list_changed_documents", json::object()).body, R"({"documents":[]})");
  EXPECT_EQ(run("read_last_read", {{"path", "docs/a.md"}}).body,
            R"({"path":"docs/a.md","content":"second","hash":")" + hash + R"(","readAt":")" +
                mark["readAt"].get<std::string>() + R"("})");
  // Stored versions are read back by hash; a value that is not 64 lower-case hex digits, such as a
  // relative path to the registry file, is refused with 400.
  EXPECT_EQ(run("read_stored_version", {{"hash", hash}}).body,
            R"({"hash":")" + hash + R"(","content":"second"})");
  EXPECT_EQ(run("read_stored_version", {{"hash", "../../projects.json"}}).body,
            R"({"error":"Invalid hash: expected 64 lower-case hexadecimal digits","status":400})");
  EXPECT_EQ(run("mark_document_read", {{"path", "../x.md"}, {"content", "x"}}).body,
            R"({"error":"Access denied","status":403})");
  // content is required by mark_document_read, so leaving it out is an argument error.
  EXPECT_EQ(run("mark_document_read", {{"path", "a.md"}}).kind, Reply::Kind::ArgumentError);
  EXPECT_EQ(run("read_last_read", {{"path", "docs/none.md"}}).body, "null");
  // Beside the registry, not in the project.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "last-read"));
  // Exactly two entries under the project folder shows the store wrote nothing into it.
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(folder),
                          std::filesystem::recursive_directory_iterator()),
            2);  // docs and docs/a.md

  ASSERT_EQ(run("delete_project", {{"id", id}}).kind, Reply::Kind::Ok);
  // Deleting the project empties its per-project last-read directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "last-read" / "projects"));
}

TEST_F(CommandsTest, SavingCreatesADocumentOnlyWhenAskedTo) {
  const auto folder = dir_ / "project";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(run("create_project", {{"input", {{"name", "Docs"}, {"folderPath", folder}}}}).kind,
            Reply::Kind::Ok);
  // An explicit null and false both mean not asking to create, so the missing file answers 404 and
  // no parent directory is made.
  for (const json& create : {json(nullptr), json(false)}) {
    EXPECT_EQ(
        run("save_markdown_file", {{"path", "docs/new.md"}, {"content", "x"}, {"create", create}})
            .body,
        R"({"error":"File not found","status":404})");
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "docs"));
  // With create true the missing docs directory is made and the reply echoes the written content.
  auto saved =
      run("save_markdown_file", {{"path", "docs/new.md"}, {"content", "back"}, {"create", true}});
  ASSERT_EQ(saved.kind, Reply::Kind::Ok) << saved.body;
  EXPECT_EQ(json::parse(saved.body)["content"], "back");
  std::ifstream in(folder / "docs" / "new.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "back");
  // create does not lift the project boundary: an escaping path is still 403 and nothing appears
  // beside the folder.
  EXPECT_EQ(
      run("save_markdown_file", {{"path", "../new.md"}, {"content", "x"}, {"create", true}}).body,
      R"({"error":"Access denied","status":403})");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new.md"));
}

TEST_F(CommandsTest, WindowCommandsNeedAWindow) {
  for (std::string_view name : {"print_export_html", "save_export_html"}) {
    // The arguments satisfy both rows, so the null shell, not the check, decides the answer.
    auto reply = run(name, {{"title", "t"}, {"fileName", "a.html"}, {"html", "<p>"}});
    EXPECT_EQ(reply.body, R"({"error":"No application window is available","status":500})");
  }
}

TEST_F(CommandsTest, UploadsAreCheckedBeforeTheyQueueAndRunOnAWorker) {
  struct Case {
    const char* name;
    std::string command;
    std::string args;
    Reply::Kind kind;
    std::string body;
    bool queued;
  } cases[] = {
      {"an unknown upload", "delete_project", R"({"id":"x"})", Reply::Kind::UnknownCommand,
       "command delete_project not found", false},
      {"arguments that are not JSON", "save_export_html", "{", Reply::Kind::ArgumentError,
       "invalid args for command `save_export_html`: the arguments are not valid JSON", false},
      {"no file name", "save_export_html", "{}", Reply::Kind::ArgumentError,
       "invalid args `fileName` for command `save_export_html`: command save_export_html missing "
       "required key fileName",
       false},
      {"a well-formed upload, here without a window", "save_export_html",
       R"({"fileName":"a.html"})", Reply::Kind::Error,
       R"({"error":"No application window is available","status":500})", true},
  };
  // Only the well-formed upload is queued; delete_project is in the command table but not the
  // upload table, so it is unknown here, and bad JSON or a missing key is answered before any task
  // exists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = ctx();
    std::vector<std::function<void()>> queue;
    std::vector<Reply> replies;
    dispatch_upload(
        c.command, c.args, platform::piecewise_body("<p>", 1), context,
        [&](std::function<void()> task) { queue.push_back(std::move(task)); },
        [&](Reply r) { replies.push_back(std::move(r)); });
    // Every case gets exactly one reply, whether from dispatch_upload itself or from the queued
    // task run on the line below.
    EXPECT_EQ(queue.size(), c.queued ? 1u : 0u);
    for (auto& task : queue) task();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind, c.kind);
    EXPECT_EQ(replies[0].body, c.body);
  }
}

}  // namespace
}  // namespace scrivlet
