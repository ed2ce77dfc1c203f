/*
 * Tests for the project registry. Each fixture test gets a fresh temporary folder, writes registry
 * JSON text there or creates real folders, then calls the registry functions directly or through
 * the command table via Host. It checks the returned projects, the exact error messages and status
 * codes, and the bytes left on disk. Most tests are tables of cases run in a loop, with each case
 * labelled in the failure output. Failing operations must leave the file byte for byte as before.
 * The Robustness tests drive changes from threads, forked processes, killed writers and a tiny
 * tmpfs, and expect no lost change, no partial file and the system's own error text.
 */
#include "projects.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "commands.h"
#include "state.h"

namespace scrivlet::projects {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Lowercase version 4 UUID form: the third group starts with 4 and the fourth with 8, 9, a or b.
// It is used with RE2::FullMatch, so the whole string must match, not just a part of it.
const char kUuid[] = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
// The form now_timestamp promises: seconds plus exactly three fractional digits and a trailing
// "Z". It is escaped for a C string, so each "\\d" reaches RE2 as "\d".
const char kStamp[] = "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z";

// Binary mode and rdbuf copy every byte, NUL and invalid UTF-8 included, so file contents can be
// compared exactly. A missing file gives an empty string rather than an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Parent folders are created first because the registry path lies in a "config" subfolder that
// SetUp never creates. Binary mode keeps the text unchanged on disk.
void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The next search starts after the inserted text, so a replacement that itself contains `from` is
// not scanned again. Example: "$T/a $T" with "$T" → "/tmp/x" gives "/tmp/x/a /tmp/x".
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

class Registry_ : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills the six X with a unique suffix and creates the folder, so concurrent test runs
    // never share a registry.
    char tmpl[] = "/tmp/projects_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The "config" folder does not exist yet, so every test first meets a registry that was never
    // written.
    config_ = dir_ / "config" / "projects.json";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }

  /// A real folder below the test folder, as an absolute path.
  std::string folder(const std::string& rel) {
    // Validation requires folderPath and excluded folders to exist on disk, so each case that
    // should pass creates them first.
    fs::create_directories(dir_ / rel);
    return (dir_ / rel).string();
  }
  /// JSON text with "$T" standing for the test folder.
  json input(const std::string& text) const {
    // "$T" lets case tables hold absolute paths without knowing the mkdtemp name in advance.
    return json::parse(replace_all(text, "$T", dir_.string()));
  }
  void write_config(const std::string& text) {
    spit(config_, replace_all(text, "$T", dir_.string()));
  }

  Project must_create(const std::string& text) {
    auto p = create_project(config_, input(text));
    // The error text is only read when the call failed. value_or hands back an empty Project so
    // later checks can still report instead of crashing.
    EXPECT_TRUE(p.has_value()) << text << ": " << (p ? "" : p.error().error);
    return p.value_or(Project{});
  }
  std::vector<Project> stored() {
    auto r = read_registry(config_);
    // Reads through read_registry rather than parsing the file, so results show what later
    // operations will actually see.
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().error);
    return r ? r->projects : std::vector<Project>{};
  }

  fs::path dir_;
  fs::path config_;
};

using ConfigPath = Registry_;
using Reading = Registry_;
using Writing = Registry_;
using Changes = Registry_;
using BadInput = Registry_;
using Resolve = Registry_;
using Robustness = Registry_;

// An unset, empty or whitespace-only variable falls back to "projects.json" in the given
// directory. Surrounding whitespace is trimmed, and a relative value is used as it stands.
TEST_F(ConfigPath, EnvironmentOverridesWhenNotBlank) {
  const char* saved = std::getenv("SCRIVLET_PROJECTS_CONFIG");
  // The value is copied because later setenv calls may invalidate the pointer getenv returned.
  const std::string restore = saved ? saved : "";
  const struct {
    const char* env;  // nullptr: unset
    std::string want;
  } cases[] = {
      {nullptr, "/data/app/projects.json"},  {"", "/data/app/projects.json"},
      {" \t\n ", "/data/app/projects.json"}, {"  /srv/reg.json \n", "/srv/reg.json"},
      {"relative.json", "relative.json"},
  };
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv("SCRIVLET_PROJECTS_CONFIG", c.env, 1);
    } else {
      ::unsetenv("SCRIVLET_PROJECTS_CONFIG");
    }
    EXPECT_EQ(config_path("/data/app").string(), c.want) << (c.env ? c.env : "(unset)");
  }
  // Restores the variable as it was so other tests in the same process see the original
  // environment.
  if (saved) {
    ::setenv("SCRIVLET_PROJECTS_CONFIG", restore.c_str(), 1);
  } else {
    ::unsetenv("SCRIVLET_PROJECTS_CONFIG");
  }
}

// Each case maps file content to the project ids found and the other top-level members kept. A
// top-level array is the project list. A scalar or empty file gives nothing. A "projects" member
// that is not an array is dropped while its siblings stay. Duplicate members outside a project
// object collapse to the last value, e.g. {"a":1,"a":2} keeps {"a":2}.
TEST_F(Reading, ToleratesOddShapes) {
  const struct {
    const char* content;  // nullptr: no file at all
    std::vector<std::string> ids;
    const char* extra;
  } cases[] = {
      {nullptr, {}, "{}"},
      {"", {}, "{}"},
      {" \n\t\r\n ", {}, "{}"},
      {R"([{"id":"a"},{"id":"b"}])", {"a", "b"}, "{}"},
      {R"({"other":1,"list":[true]})", {}, R"({"other":1,"list":[true]})"},
      {R"({"projects":{"id":"x"},"keep":"me"})", {}, R"({"keep":"me"})"},
      {R"({"projects":null})", {}, "{}"},
      {"42", {}, "{}"},
      {R"("text")", {}, "{}"},
      {"null", {}, "{}"},
      // Only the members of a project itself must be unique.
      {R"([{"x":1,"x":2,"meta":{"id":1,"id":2},"id":"a"}])", {"a"}, "{}"},
      {R"({"a":1,"a":2,"projects":[{"id":"a"}]})", {"a"}, R"({"a":2})"},
      {R"({"other":[{"id":"a","id":"b"}],"projects":[]})", {}, R"({"other":[{"id":"b"}]})"},
      {R"({"projects":[{"id":"a"}],"deep":{"projects":[]}})", {"a"}, R"({"deep":{"projects":[]}})"},
  };
  for (const auto& c : cases) {
    const std::string label = c.content ? c.content : "(no file)";
    std::error_code ec;
    // Removes the file left by the previous case so the nullptr case really finds no file.
    fs::remove(config_, ec);
    if (c.content) write_config(c.content);
    auto r = read_registry(config_);
    // ASSERT ends the loop on a failed read because the checks below would dereference an error.
    ASSERT_TRUE(r.has_value()) << label << ": " << r.error().error;
    std::vector<std::string> ids;
    for (const auto& p : r->projects) ids.push_back(p.id);
    EXPECT_EQ(ids, c.ids) << label;
    // Compared as ordered_json, so the order of the kept members matters as well as their values.
    EXPECT_EQ(r->extra, ordered_json::parse(c.extra)) << label;
  }
}

// An empty updatedAt takes createdAt. Excluded folders are cleaned, sorted and deduplicated, and
// unknown members are dropped. The name loses surrounding whitespace, including U+00A0. An empty
// object reads as a default Project with enabled true.
TEST_F(Reading, FillsDefaultsAndNormalisesMembers) {
  write_config(R"({"projects":[
    {"updatedAt":"","excludedMarkdownFolders":["b/"," \\a","b"],"unknown":{"deep":[1]},
     "folderPath":"  /p/./q  ","name":"\u00a0 Name \t","createdAt":"2024-05-01T09:30:00.123Z"},
    {}
  ]})");
  const auto projects = stored();
  ASSERT_EQ(projects.size(), 2u);
  const Project want{.id = "",
                     .name = "Name",
                     .folder_path = "/p/./q",  // trimmed on reading, normalised when written
                     .enabled = true,
                     .excluded_markdown_folders = {"a", "b"},
                     .created_at = "2024-05-01T09:30:00.123Z",
                     .updated_at = "2024-05-01T09:30:00.123Z"};
  EXPECT_EQ(projects[0], want);
  EXPECT_EQ(projects[1], Project{});
  EXPECT_TRUE(projects[1].enabled);
}

// Builds an object holding an array nested `depth` levels deep; nested(2) is {"x":[[]]}.
std::string nested(std::size_t depth) {
  return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Every kind of invalid registry gives a 500 error starting "Invalid projects config: " that names
// the offending member or problem. Create, update, delete and both kinds of resolve must then
// return that same error, and the file must not change.
TEST_F(Reading, InvalidFileFailsEveryOperationAndIsNeverOverwritten) {
  const std::string d = folder("d");
  // 80,000 levels, far beyond the depth the reader accepts, as the "nested deeper than" detail
  // shows.
  const std::string deep = nested(80'000);
  const std::string top_array = std::string(80'000, '[') + std::string(80'000, ']');
  // Adding the '\0' char to a std::string keeps the NUL inside it, so a valid document is followed
  // by a NUL and more text.
  const std::string after_nul = std::string(R"({"projects":[]})") + '\0' + R"(,"x":1})";
  const std::string nul_only(16, '\0');
  const struct {
    std::string content;
    const char* detail;  // a part of the description
  } cases[] = {
      {"{", "parse error"},
      {R"({"projects":[} )", "parse error"},
      {R"({"projects":[{"id":"a","name":null}]})", "projects[0].name"},
      {R"([{"id":"a"},{"name":5}])", "projects[1].name"},
      {R"([{"id":null}])", "projects[0].id"},
      {R"([{"createdAt":1}])", "projects[0].createdAt"},
      {R"([{"enabled":"yes"}])", "projects[0].enabled"},
      {R"([{"enabled":null}])", "projects[0].enabled"},
      {R"([{"excludedMarkdownFolders":"docs"}])", "projects[0].excludedMarkdownFolders"},
      {R"([{"excludedMarkdownFolders":null}])", "projects[0].excludedMarkdownFolders"},
      {R"([{"excludedMarkdownFolders":["a",null]}])", "excludedMarkdownFolders[1]"},
      {R"([7])", "projects[0]"},
      {R"({"projects":[{"id":"a"},{"id":"b","name":"x","name":"y"}]})", "\"name\""},
      {R"([{"enabled":true,"enabled":true}])", "\"enabled\""},
      // A second list would silently replace the first.
      {R"({"projects":[{"id":"a"}],"projects":[{"id":"c"}]})", "duplicate member \"projects\""},
      {R"({"projects":[],"x":1,"projects":[]})", "duplicate member \"projects\""},
      // Deep enough to exhaust the stack of any recursive step.
      {deep, "nested deeper than"},
      {top_array, "nested deeper than"},
      // Whatever follows a NUL byte would be ignored.
      {after_nul, "NUL"},
      {nul_only, "NUL"},
  };
  for (const auto& c : cases) {
    // Labels are cut to 80 bytes because the deep cases are 160,000 characters long.
    const std::string label = c.content.substr(0, 80);
    write_config(c.content);
    const std::string before = slurp(config_);
    auto r = read_registry(config_);
    ASSERT_FALSE(r.has_value()) << label;
    EXPECT_EQ(r.error().status, 500) << label;
    EXPECT_TRUE(r.error().error.starts_with("Invalid projects config: ")) << r.error().error;
    EXPECT_NE(r.error().error.find(c.detail), std::string::npos) << r.error().error;

    // Each operation reads the file anew, so every one must fail on its own with the identical
    // error.
    const Result<Project> attempts[] = {
        create_project(config_, input(R"({"name":"n","folderPath":"$T/d"})")),
        update_project(config_, "a", json::object({{"name", "n"}})),
        delete_project(config_, "a"),
        resolve_project(config_, std::nullopt),
        resolve_project(config_, "a"),
    };
    for (const auto& a : attempts) {
      ASSERT_FALSE(a.has_value()) << label;
      EXPECT_EQ(a.error(), r.error()) << label;
    }
    EXPECT_EQ(slurp(config_), before) << label;
  }
}

// A path that is a directory, or that passes through a plain file, fails with ApiError::internal
// carrying the system's message and number. Create fails the same way, and afterwards neither the
// folder nor the file has been touched.
TEST_F(Reading, UnreadableFileGivesTheSystemText) {
  folder("d");
  const struct {
    fs::path path;
    std::string message;
  } cases[] = {
      {dir_ / "isdir", "Is a directory (os error 21)"},
      {dir_ / "file" / "projects.json", "Not a directory (os error 20)"},
  };
  // Made after the case table because that table only holds paths; these lines make the paths
  // real.
  fs::create_directories(dir_ / "isdir");
  spit(dir_ / "file", "plain");
  for (const auto& c : cases) {
    auto r = read_registry(c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error(), ApiError::internal(c.message));
    auto created = create_project(c.path, input(R"({"name":"n","folderPath":"$T/d"})"));
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), ApiError::internal(c.message));
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "isdir"));
  EXPECT_EQ(slurp(dir_ / "file"), "plain");
}

// Save writes two-space indented JSON with a final newline. Top-level extra members are sorted by
// bytes, with "projects" last. Each project's members come in a fixed order, and the folder path
// is normalised ("/p/./one/" becomes "/p/one"). A missing enabled becomes true, excluded folders
// are sorted, and a missing updatedAt takes createdAt.
TEST_F(Writing, ExactLayout) {
  write_config(R"({"zeta":1,"projects":[
      {"id":"11111111-2222-4333-8444-555555555555","name":"One","folderPath":"/p/./one/",
       "enabled":false,"excludedMarkdownFolders":[],"createdAt":"2024-05-01T09:30:00.123Z",
       "updatedAt":"2024-05-02T10:00:00.000Z"},
      {"id":"x","name":"Two","folderPath":"/two","excludedMarkdownFolders":["b","a"],
       "createdAt":"2024-05-01T09:30:00.123Z"}],
    "alpha":{"z":[],"a":{}},"Beta":[],"\u00e9":null})");
  auto r = read_registry(config_);
  ASSERT_TRUE(r.has_value()) << r.error().error;
  // The "out" folder does not exist, so save must create parent folders to succeed.
  const fs::path out = dir_ / "out" / "projects.json";
  ASSERT_TRUE(save(out, *r).has_value());
  // Top-level members by byte order ("B" < "a" < "z" < "é"), "projects" last;
  // values below the top level keep their own order.
  EXPECT_EQ(slurp(out), R"({
  "Beta": [],
  "alpha": {
    "z": [],
    "a": {}
  },
  "zeta": 1,
  "é": null,
  "projects": [
    {
      "id": "11111111-2222-4333-8444-555555555555",
      "name": "One",
      "folderPath": "/p/one",
      "enabled": false,
      "excludedMarkdownFolders": [],
      "createdAt": "2024-05-01T09:30:00.123Z",
      "updatedAt": "2024-05-02T10:00:00.000Z"
    },
    {
      "id": "x",
      "name": "Two",
      "folderPath": "/two",
      "enabled": true,
      "excludedMarkdownFolders": [
        "a",
        "b"
      ],
      "createdAt": "2024-05-01T09:30:00.123Z",
      "updatedAt": "2024-05-01T09:30:00.123Z"
    }
  ]
}
)");

  // An empty registry still writes a "projects" member holding an empty array.
  ASSERT_TRUE(save(out, Registry{}).has_value());
  EXPECT_EQ(slurp(out), "{\n  \"projects\": []\n}\n");
}

// finalize_for_write fills a new UUID and one timestamp for both dates and trims the name. It also
// resolves "." and ".." in the folder, so "  /a/./b/../c/ " becomes "/a/c", and it cleans "/x/" to
// "x".
TEST_F(Writing, FinalizeCompletesAndNormalises) {
  const Project done = finalize_for_write(
      {.name = "  N ", .folder_path = "  /a/./b/../c/ ", .excluded_markdown_folders = {"/x/"}});
  EXPECT_TRUE(RE2::FullMatch(done.id, kUuid)) << done.id;
  EXPECT_TRUE(RE2::FullMatch(done.created_at, kStamp)) << done.created_at;
  EXPECT_EQ(done.updated_at, done.created_at);
  EXPECT_EQ(done.name, "N");
  EXPECT_EQ(done.folder_path, "/a/c");
  EXPECT_EQ(done.excluded_markdown_folders, std::vector<std::string>{"x"});

  // Positional initialisation follows member order: id, name, folder_path, enabled, excluded
  // folders, created_at, updated_at. A project already complete and normalised comes back equal.
  const Project complete{"id", "N", "/a", false, {"x"}, "c", "u"};
  EXPECT_EQ(finalize_for_write(complete), complete);
  // Normalising alone does not touch the folder's components or fill in ids.
  const Project n = normalize_project({.folder_path = " /a/./b ", .created_at = "c"});
  EXPECT_EQ(n.folder_path, "/a/./b");
  EXPECT_EQ(n.id, "");
  EXPECT_EQ(n.updated_at, "c");
}

// Cleaning trims whitespace and strips leading and trailing slashes and backslashes; inner
// backslashes become slashes. Entries that end up empty are dropped, the rest are sorted by bytes
// and deduplicated. "a b /" keeps its inner trailing space because trimming runs before the slash
// is removed.
TEST(NormalizeExcludedFolders, TrimsSlashesSortsAndDedups) {
  const struct {
    std::vector<std::string> in, want;
  } cases[] = {
      {{}, {}},
      {{"  \\docs\\old/  "}, {"docs/old"}},
      {{"b", "a", "b/", "/a"}, {"a", "b"}},
      {{"", "  ", "/", "\\\\", "//x//"}, {"x"}},
      {{"a/./b", "a/../c"}, {"a/../c", "a/./b"}},  // no other rewriting
      {{"Z", "a", "_"}, {"Z", "_", "a"}},          // byte order
      {{"a b /"}, {"a b "}},                       // trimmed before the slashes go
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_excluded_folders(c.in), c.want);
}

// Missing, null, false, zero (including -0.0) and "" give an empty string. Strings pass through
// untrimmed, and integral floats drop ".0". Exponent form starts at 1e21 and below 1e-6. The
// largest unsigned 64-bit value prints exactly, and arrays and objects become compact JSON.
TEST(JsString, CoercesLikeTheUi) {
  const struct {
    const char* in;  // nullptr: missing
    std::string want;
  } cases[] = {
      {nullptr, ""},
      {"null", ""},
      {"false", ""},
      {"0", ""},
      {"0.0", ""},
      {"-0.0", ""},
      {"\"\"", ""},
      {"\" x \"", " x "},
      {"true", "true"},
      {"42", "42"},
      {"-7", "-7"},
      {"-1.5", "-1.5"},
      {"7.0", "7"},
      {"1e21", "1e+21"},
      {"1e20", "100000000000000000000"},
      {"1e-7", "1e-7"},
      {"0.000001", "0.000001"},
      {"0.1", "0.1"},
      {"18446744073709551615", "18446744073709551615"},
      {"[1,\"a\",null]", "[1,\"a\",null]"},
      {"{\"k\":[]}", "{\"k\":[]}"},
      {"{}", "{}"},
      {"[]", "[]"},
  };
  // The missing case is handled apart because json::parse cannot produce an absent value.
  for (const auto& c : cases) {
    if (!c.in) {
      EXPECT_EQ(js_string(nullptr), c.want);
      continue;
    }
    const json v = json::parse(c.in);
    EXPECT_EQ(js_string(&v), c.want) << c.in;
  }
}

TEST(Clock, TimestampAndUuidForms) {
  const std::string stamp = now_timestamp();
  EXPECT_TRUE(RE2::FullMatch(stamp, kStamp)) << stamp;
  // Compares the stamp's leading year with the current UTC year to show it uses real time.
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // Eight bytes hold four year digits plus the terminating NUL.
  char year[8];
  std::strftime(year, sizeof year, "%Y", &tm);
  EXPECT_TRUE(stamp.starts_with(year)) << stamp;

  std::set<std::string> seen;
  // 2000 ids must all match the UUID form and all be distinct, so the set must end up with 2000
  // members.
  for (int k = 0; k < 2000; ++k) {
    const std::string id = new_uuid_v4();
    ASSERT_TRUE(RE2::FullMatch(id, kUuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

// The first create writes a file holding only "projects". The name is trimmed, and "x/../docs/"
// resolves to the docs folder. The new project comes out enabled even though the input says false,
// and the unknown "extra" member is ignored.
TEST_F(Changes, FirstCreateWritesOnlyProjects) {
  folder("x");
  const std::string docs = folder("docs");
  const Project p = must_create(R"({"name":"  Padded  ","folderPath":"$T/x/../docs/",
                                    "enabled":false,"extra":"ignored"})");
  EXPECT_TRUE(RE2::FullMatch(p.id, kUuid)) << p.id;
  EXPECT_EQ(p.name, "Padded");
  EXPECT_EQ(p.folder_path, docs);
  EXPECT_TRUE(p.enabled);
  EXPECT_TRUE(p.excluded_markdown_folders.empty());
  EXPECT_TRUE(RE2::FullMatch(p.created_at, kStamp)) << p.created_at;
  EXPECT_EQ(p.updated_at, p.created_at);

  const json file = json::parse(slurp(config_));
  ASSERT_EQ(file.size(), 1u);
  ASSERT_TRUE(file.contains("projects"));
  EXPECT_EQ(stored(), std::vector<Project>{p});

  // Further projects go to the end; a top-level array is written back as an object.
  write_config(R"([{"id":"first","name":"F","folderPath":"/nowhere"}])");
  const Project q = must_create(R"({"name":7,"folderPath":"$T/x","excludedMarkdownFolders":null})");
  EXPECT_EQ(q.name, "7");
  const auto all = stored();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "first");
  EXPECT_EQ(all[1], q);
  // After a change, a registry read from a top-level array is written back as an object.
  EXPECT_TRUE(json::parse(slurp(config_)).is_object());
}

// Members outside the list survive a create, sorted ("apple" before "zebra") and placed before
// "projects". Their inner order is kept, so "b" still comes before "a".
TEST_F(Changes, OtherTopLevelMembersSurviveAChange) {
  write_config(R"({"zebra":{"b":1,"a":[2]},"projects":[],"apple":"red"})");
  must_create(R"({"name":"n","folderPath":"$T"})");
  const std::string text = slurp(config_);
  const auto apple = text.find("\"apple\": \"red\"");
  const auto zebra = text.find("\"zebra\": {\n    \"b\": 1,");
  const auto list = text.find("\"projects\": [");
  ASSERT_NE(apple, std::string::npos) << text;
  ASSERT_NE(zebra, std::string::npos) << text;
  EXPECT_LT(apple, zebra);
  EXPECT_LT(zebra, list);
}

// Each step updates p1 starting from what the previous step left. Inputs that are not objects, or
// that omit a member, leave that member unchanged. createdAt never changes and updatedAt strictly
// rises. p1 keeps its place ahead of p2, whose folder does not even exist.
TEST_F(Changes, UpdatesApplyInTurn) {
  const std::string d1 = folder("d1");
  const std::string d3 = folder("d3");
  folder("d1/docs/old");
  folder("d3/sub");
  write_config(R"({"projects":[
    {"id":"p1","name":"One","folderPath":"$T/d1","excludedMarkdownFolders":["docs/old"],
     "createdAt":"2024-01-01T00:00:00.000Z"},
    {"id":"p2","name":"Two","folderPath":"$T/d2"}]})");

  const struct {
    const char* input;
    std::string name, folder;
    bool enabled;
    std::vector<std::string> excluded;
  } steps[] = {
      {"{}", "One", d1, true, {"docs/old"}},
      {R"("not an object")", "One", d1, true, {"docs/old"}},
      {"null", "One", d1, true, {"docs/old"}},
      {R"({"name":"  Renamed "})", "Renamed", d1, true, {"docs/old"}},
      {R"({"name":7})", "7", d1, true, {"docs/old"}},
      {R"({"folderPath":"$T/d1/./"})", "7", d1, true, {"docs/old"}},  // its own folder
      {R"({"excludedMarkdownFolders":null})", "7", d1, true, {}},
      {R"({"excludedMarkdownFolders":["  \\docs\\old/ ","docs/old"]})",
       "7",
       d1,
       true,
       {"docs/old"}},
      {R"({"enabled":false})", "7", d1, false, {"docs/old"}},
      // Excluded folders are checked against the new folder when one is given.
      {R"({"folderPath":"$T/d3","excludedMarkdownFolders":["sub"],"enabled":true})",
       "7",
       d3,
       true,
       {"sub"}},
  };
  std::string last_update = "2024-01-01T00:00:00.000Z";
  for (const auto& s : steps) {
    // Timestamps only have millisecond precision, so the pause makes each updatedAt differ from
    // the last.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto p = update_project(config_, "p1", input(s.input));
    ASSERT_TRUE(p.has_value()) << s.input << ": " << p.error().error;
    EXPECT_EQ(p->id, "p1");
    EXPECT_EQ(p->name, s.name) << s.input;
    EXPECT_EQ(p->folder_path, s.folder) << s.input;
    EXPECT_EQ(p->enabled, s.enabled) << s.input;
    EXPECT_EQ(p->excluded_markdown_folders, s.excluded) << s.input;
    EXPECT_EQ(p->created_at, "2024-01-01T00:00:00.000Z");
    // A string comparison works because the fixed-width timestamp form sorts in time order.
    EXPECT_GT(p->updated_at, last_update) << s.input;
    last_update = p->updated_at;
    const auto all = stored();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], *p);
    EXPECT_EQ(all[1].id, "p2");
  }
}

// delete_project returns the removed project as stored and keeps the order of the others.
TEST_F(Changes, DeleteKeepsTheOthersInOrder) {
  write_config(R"([{"id":"a","name":"A"},{"id":"b","name":"B","enabled":false},{"id":"c"}])");
  auto removed = delete_project(config_, "b");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->name, "B");
  EXPECT_FALSE(removed->enabled);
  const auto all = stored();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "a");
  EXPECT_EQ(all[1].id, "c");
}

// A stored project without an id can still be picked as the default. The next save of any change
// gives it a UUID, and since it had no createdAt, both dates are set to the same new stamp.
TEST_F(Changes, ProjectWithoutIdIsTheDefaultAndGetsOneOnTheNextSave) {
  write_config(R"([{"name":"Anon","folderPath":"/anon"},{"id":"b","folderPath":"/b"}])");
  auto r = resolve_project(config_, std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->name, "Anon");

  must_create(R"({"name":"n","folderPath":"$T"})");
  const auto all = stored();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(RE2::FullMatch(all[0].id, kUuid)) << all[0].id;
  EXPECT_TRUE(RE2::FullMatch(all[0].created_at, kStamp));
  EXPECT_EQ(all[0].updated_at, all[0].created_at);
  EXPECT_EQ(all[1].id, "b");
}

// Each bad input gives its exact message and status and leaves the file unchanged. From these
// cases, name is checked before folderPath and enabled before excludedMarkdownFolders. folderPath
// must be present, absolute, existing, a directory, and not already registered after
// normalisation; disabled projects and p2's padded " $T/d2/ " count. Excluded entries are quoted
// cleaned, and non-strings are coerced first, so true is looked up as "true". Ids must match
// exactly, so "p1 " and "P1" are not found.
TEST_F(BadInput, ExactMessageAndNothingChanges) {
  folder("d1/docs/old");
  folder("d2");
  folder("d3/sub");
  spit(dir_ / "d1" / "readme.md", "# hi");
  spit(dir_ / "d3" / "f.md", "# f");
  // Used after the table to show that a path through a link is not matched against its target.
  fs::create_symlink(dir_ / "d1", dir_ / "link-to-d1");
  write_config(R"({"keep":true,"projects":[
    {"id":"p1","name":"One","folderPath":"$T/d1","excludedMarkdownFolders":["docs/old"]},
    {"id":"p2","name":"Two","folderPath":" $T/d2/ ","enabled":false},
    {"id":"p3","name":"NoFolder"}]})");
  const std::string before = slurp(config_);

  enum Op { Create, Update, Delete };
  const struct {
    Op op;
    const char* id;
    const char* input;
    int status;
    std::string message;
  } cases[] = {
      {Create, "", "null", 400, "name is required"},
      {Create, "", "{}", 400, "name is required"},
      {Create, "", R"("text")", 400, "name is required"},
      {Create, "", R"({"name":0})", 400, "name is required"},
      {Create, "", R"({"name":false})", 400, "name is required"},
      {Create, "", R"({"name":null})", 400, "name is required"},
      {Create, "", R"({"name":""})", 400, "name is required"},
      {Create, "", R"({"name":" \t "})", 400, "name is required"},
      {Create, "", R"({"name":"","folderPath":"rel"})", 400, "name is required"},
      {Create, "", R"({"name":"x"})", 400, "folderPath is required"},
      {Create, "", R"({"name":"x","folderPath":"  "})", 400, "folderPath is required"},
      {Create, "", R"({"name":"x","folderPath":0})", 400, "folderPath is required"},
      {Create, "", R"({"name":"x","folderPath":"rel/dir","enabled":1})", 400,
       "folderPath must be an absolute path"},
      {Create, "", R"({"name":"x","folderPath":true})", 400, "folderPath must be an absolute path"},
      {Create, "", R"({"name":"x","folderPath":"$T/missing"})", 400, "folderPath does not exist"},
      {Create, "", R"({"name":"x","folderPath":"$T/d1/readme.md"})", 400,
       "folderPath must be a directory"},
      {Create, "", R"({"name":"x","folderPath":"$T/d1/"})", 400,
       "folderPath is already registered"},
      {Create, "", R"({"name":"x","folderPath":"$T/./d1"})", 400,
       "folderPath is already registered"},
      {Create, "", R"({"name":"x","folderPath":"$T/d3/../d2"})", 400,
       "folderPath is already registered"},  // disabled projects count too
      {Create, "", R"({"name":"x","folderPath":"$T/d3","enabled":null})", 400,
       "enabled must be a boolean"},
      {Create, "",
       R"({"name":"x","folderPath":"$T/d3","enabled":"true","excludedMarkdownFolders":5})", 400,
       "enabled must be a boolean"},
      {Create, "", R"({"name":"x","folderPath":"$T/d3","excludedMarkdownFolders":"sub"})", 400,
       "excludedMarkdownFolders must be an array"},
      {Create, "", R"({"name":"x","folderPath":"$T/d3","excludedMarkdownFolders":{}})", 400,
       "excludedMarkdownFolders must be an array"},
      {Create, "", R"({"name":"x","folderPath":"$T/d3","excludedMarkdownFolders":["sub","../x"]})",
       400, "excludedMarkdownFolders contains an invalid path: ../x"},
      {Create, "",
       R"({"name":"x","folderPath":"$T/d3","excludedMarkdownFolders":[" a/../../x/ "]})", 400,
       "excludedMarkdownFolders contains an invalid path: a/../../x"},
      {Create, "", R"({"name":"x","folderPath":"$T/d3","excludedMarkdownFolders":["nope","sub"]})",
       400, "excludedMarkdownFolders path does not exist: nope"},
      {Create, "", R"({"name":"x","folderPath":"$T/d3","excludedMarkdownFolders":["f.md"]})", 400,
       "excludedMarkdownFolders path is not a directory: f.md"},
      {Create, "", R"({"name":"x","folderPath":"$T/d3","excludedMarkdownFolders":[true]})", 400,
       "excludedMarkdownFolders path does not exist: true"},
      {Update, "p1", R"({"name":null})", 400, "name is required"},
      {Update, "p1", R"({"name":"   "})", 400, "name is required"},
      {Update, "p1", R"({"folderPath":null})", 400, "folderPath is required"},
      {Update, "p1", R"({"folderPath":"d3"})", 400, "folderPath must be an absolute path"},
      {Update, "p1", R"({"folderPath":"$T/d2"})", 400, "folderPath is already registered"},
      {Update, "p1", R"({"enabled":"no"})", 400, "enabled must be a boolean"},
      {Update, "p1", R"({"excludedMarkdownFolders":false})", 400,
       "excludedMarkdownFolders must be an array"},
      {Update, "p1", R"({"excludedMarkdownFolders":["../x"]})", 400,
       "excludedMarkdownFolders contains an invalid path: ../x"},
      {Update, "p1", R"({"excludedMarkdownFolders":["readme.md"]})", 400,
       "excludedMarkdownFolders path is not a directory: readme.md"},
      // The base is the new folder, so the old folder's subfolders no longer fit.
      {Update, "p1", R"({"folderPath":"$T/d3","excludedMarkdownFolders":["docs/old"]})", 400,
       "excludedMarkdownFolders path does not exist: docs/old"},
      {Update, "p3", R"({"excludedMarkdownFolders":[]})", 400,
       "folderPath is required before excludedMarkdownFolders can be validated"},
      {Update, "nope", "{}", 404, "Project not found: nope"},
      {Update, "p1 ", R"({"name":"x"})", 404, "Project not found: p1 "},
      {Update, "P1", R"({"name":"x"})", 404, "Project not found: P1"},
      {Delete, "nope", "", 404, "Project not found: nope"},
      {Delete, "", "", 404, "Project not found: "},
  };
  for (const auto& c : cases) {
    // Filled by exactly one of the switch cases below.
    Result<Project> r;
    switch (c.op) {
      case Create:
        r = create_project(config_, input(c.input));
        break;
      case Update:
        r = update_project(config_, c.id, input(c.input));
        break;
      case Delete:
        r = delete_project(config_, c.id);
        break;
    }
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error().error, c.message) << c.input;
    EXPECT_EQ(r.error().status, c.status) << c.input;
    EXPECT_EQ(slurp(config_), before) << c.input;
  }

  // Comparison of folders is by exact components: another spelling through a
  // symbolic link, or another case, is a different folder.
  const Project via_link = must_create(R"({"name":"L","folderPath":"$T/link-to-d1"})");
  EXPECT_EQ(via_link.folder_path, (dir_ / "link-to-d1").string());
  folder("D3");
  must_create(R"({"name":"upper","folderPath":"$T/D3"})");
  must_create(R"({"name":"lower","folderPath":"$T/d3"})");
}

// Without an id, or with an empty one, resolve picks the first enabled project, skipping "off". A
// disabled id gives 400, and an unknown or padded id gives 404.
TEST_F(Resolve, PicksByIdOrFirstEnabled) {
  write_config(R"([{"id":"off","enabled":false},{"id":"p1","name":"One"},{"id":"p2"}])");
  const struct {
    std::optional<std::string> id;
    std::string want_id;  // empty: an error
    ApiError error;
  } cases[] = {
      {std::nullopt, "p1", {}},
      {"", "p1", {}},
      {"p2", "p2", {}},
      {"off", "", ApiError::bad_request("Project is disabled: off")},
      {"zz", "", ApiError::not_found("Project not found: zz")},
      {" p1", "", ApiError::not_found("Project not found:  p1")},
  };
  for (const auto& c : cases) {
    auto r = resolve_project(config_, c.id);
    if (c.want_id.empty()) {
      // Only error cases reach this line, and each of them has an id, so dereferencing it is valid
      // here.
      ASSERT_FALSE(r.has_value()) << *c.id;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << c.id.value_or("(none)") << ": " << r.error().error;
      EXPECT_EQ(r->id, c.want_id);
    }
  }

  // The same 400 comes back whether every project is disabled or the file does not exist at all.
  const auto none = ApiError::bad_request("No enabled projects available");
  write_config(R"([{"id":"off","enabled":false}])");
  EXPECT_EQ(resolve_project(config_, std::nullopt).error(), none);
  std::error_code ec;
  fs::remove(config_, ec);
  EXPECT_EQ(resolve_project(config_, "").error(), none);
}

// ---- through the command table ----

struct Host {
  // Members are built in declaration order, so ctx is made after the four state objects it refers
  // to.
  explicit Host(fs::path config) : app(std::move(config)) {}
  AppState app;
  WatchState watch;
  PreviewState preview;
  UpdateState update;
  CommandContext ctx{app, watch, preview, update, nullptr};

  // An unknown name becomes an UnknownCommand reply carrying the name instead of a call to
  // run_command.
  Reply run(std::string_view name, const json& args) {
    const Command* c = find_command(name);
    if (!c) return {Reply::Kind::UnknownCommand, std::string(name)};
    return run_command(*c, args, ctx);
  }
};

// Replies are compact JSON with members in the written order. Listing a registry that was never
// written does not create the file. Create takes its fields under "input", and a missing input
// yields an error envelope holding the message and status.
TEST_F(Robustness, CommandsReplyInTheWrittenMemberOrder) {
  Host host(config_);
  Reply listed = host.run("list_projects", json::object());
  ASSERT_EQ(listed.kind, Reply::Kind::Ok) << listed.body;
  EXPECT_EQ(listed.body, R"({"projects":[]})");
  EXPECT_FALSE(fs::exists(config_));

  Reply created = host.run("create_project", input(R"({"input":{"name":"n","folderPath":"$T"}})"));
  ASSERT_EQ(created.kind, Reply::Kind::Ok) << created.body;
  const std::string pattern = std::string(R"(\{"project":\{"id":")") + kUuid +
                              R"(","name":"n","folderPath":"[^"]+","enabled":true,)"
                              R"("excludedMarkdownFolders":\[\],"createdAt":"[^"]+",)"
                              R"("updatedAt":"[^"]+"\}\})";
  EXPECT_TRUE(RE2::FullMatch(created.body, pattern)) << created.body;

  Reply missing = host.run("create_project", json::object());
  EXPECT_EQ(missing.kind, Reply::Kind::Error);
  EXPECT_EQ(missing.body, R"({"error":"name is required","status":400})");
}

// The name holds bytes that are not valid UTF-8. The error must still come back as parseable JSON
// with status 500, mention UTF-8, and leave the file as it was.
TEST_F(Robustness, InvalidBytesInTheFileStillGiveAnEnvelope) {
  // The reader quotes what it last read; the quote must not break the reply.
  write_config("[{\"name\":\"a\xff\xfe\"}]");
  const std::string before = slurp(config_);
  Host host(config_);
  for (const char* command : {"list_projects", "create_project"}) {
    const Reply r = host.run(command, input(R"({"input":{"name":"n","folderPath":"$T"}})"));
    ASSERT_EQ(r.kind, Reply::Kind::Error) << command;
    const json envelope = json::parse(r.body);
    EXPECT_EQ(envelope["status"], 500) << r.body;
    const std::string message = envelope["error"];
    EXPECT_TRUE(message.starts_with("Invalid projects config: ")) << message;
    EXPECT_NE(message.find("UTF-8"), std::string::npos) << message;
  }
  EXPECT_EQ(slurp(config_), before);
}

// Six threads each create five projects, rename each one and delete those with odd k, while
// another thread lists projects throughout. No call may fail, and the end state must hold exactly
// the renamed even-k projects.
TEST_F(Robustness, ConcurrentChangesLoseNothing) {
  constexpr int kThreads = 6;
  constexpr int kEach = 5;
  for (int t = 0; t < kThreads; ++t) {
    // Folders exist before any thread starts because create checks folderPath on disk.
    for (int k = 0; k < kEach; ++k) folder("f" + std::to_string(t) + "_" + std::to_string(k));
  }
  Host host(config_);
  std::atomic<bool> stop{false};
  std::atomic<int> reader_failures{0}, reads{0};
  std::thread reader([&] {
    while (!stop) {
      const Reply r = host.run("list_projects", json::object());
      ++reads;
      if (r.kind != Reply::Kind::Ok) ++reader_failures;
    }
  });

  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        const std::string tag = std::to_string(t) + "_" + std::to_string(k);
        const Reply c = host.run(
            "create_project",
            {{"input", {{"name", "n" + tag}, {"folderPath", (dir_ / ("f" + tag)).string()}}}});
        if (c.kind != Reply::Kind::Ok) {
          ++failures;
          continue;
        }
        // The id comes from the reply, so the rename and delete act on exactly the project just
        // made.
        const std::string id = json::parse(c.body)["project"]["id"];
        const Reply u =
            host.run("update_project", {{"id", id}, {"input", {{"name", "renamed" + tag}}}});
        if (u.kind != Reply::Kind::Ok) ++failures;
        if (k % 2 == 1 && host.run("delete_project", {{"id", id}}).kind != Reply::Kind::Ok) {
          ++failures;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(reader_failures, 0) << "of " << reads << " reads";

  std::map<std::string, std::string> want, got;
  for (int t = 0; t < kThreads; ++t) {
    // Only even k survive, since workers delete projects with odd k.
    for (int k = 0; k < kEach; k += 2) {
      const std::string tag = std::to_string(t) + "_" + std::to_string(k);
      want["renamed" + tag] = (dir_ / ("f" + tag)).string();
    }
  }
  for (const auto& p : stored()) got[p.name] = p.folder_path;
  EXPECT_EQ(got, want);
}

/// Runs each job in a process of its own, all let go at once; the sum of
/// what the jobs return (their failed operations), or more when one died.
int run_in_processes(const std::vector<std::function<int()>>& jobs) {
  // Children block reading the pipe until the parent closes its write end; the resulting end of
  // file releases them all together.
  int gate[2];
  // 1000 is the failure count used when the gate cannot be made, so callers never mistake it for
  // success.
  if (::pipe(gate) != 0) return 1000;
  std::vector<pid_t> children;
  for (const auto& job : jobs) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      // The read is retried when a signal interrupts it, so a child starts only on real end of
      // file.
      while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(std::min(job(), 100));
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // every child's read returns now
  // Each child that fork failed to start counts as 1000 failures.
  int failed = static_cast<int>(jobs.size() - children.size()) * 1000;
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally, e.g. one killed by a signal, adds 1000.
    failed += WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
  }
  return failed;
}

// Four processes create 25 projects each, 100 in all, and every name must appear in the end. Then
// one process deletes the first 50 ids in file order while two others rename the last 50.
// Afterwards only the kept ids remain, in order, each renamed by one of the renamers.
TEST_F(Robustness, ChangesFromSeveralProcessesLoseNothing) {
  // Four processes create 25 projects each.
  std::vector<std::function<int()>> creators;
  std::set<std::string> want;
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 25; ++k) {
      const std::string tag = std::to_string(t) + "_" + std::to_string(k);
      folder("f" + tag);
      want.insert("n" + tag);
    }
    creators.push_back([this, t] {
      int failed = 0;
      for (int k = 0; k < 25; ++k) {
        const std::string tag = std::to_string(t) + "_" + std::to_string(k);
        if (!create_project(config_,
                            {{"name", "n" + tag}, {"folderPath", (dir_ / ("f" + tag)).string()}}))
          ++failed;
      }
      return failed;
    });
  }
  ASSERT_EQ(run_in_processes(creators), 0);
  std::set<std::string> names;
  std::vector<std::string> ids;
  for (const auto& p : stored()) {
    names.insert(p.name);
    ids.push_back(p.id);
  }
  ASSERT_EQ(names, want);

  // One process deletes the first half while two rename the second half.
  const std::vector<std::string> doomed(ids.begin(), ids.begin() + 50);
  const std::vector<std::string> kept(ids.begin() + 50, ids.end());
  std::vector<std::function<int()>> changers = {[&] {
    int failed = 0;
    for (const auto& id : doomed)
      if (!delete_project(config_, id)) ++failed;
    return failed;
  }};
  for (int u = 0; u < 2; ++u) {
    changers.push_back([&, u] {
      int failed = 0;
      for (const auto& id : kept)
        if (!update_project(config_, id, {{"name", "renamed by " + std::to_string(u)}})) ++failed;
      return failed;
    });
  }
  ASSERT_EQ(run_in_processes(changers), 0);
  std::vector<std::string> left;
  for (const auto& p : stored()) {
    left.push_back(p.id);
    EXPECT_TRUE(p.name.starts_with("renamed by ")) << p.name;
  }
  EXPECT_EQ(left, kept);
}

/// A registry whose content is a function of `generation` alone, big enough
/// that one save takes a while.
Registry generation_registry(int generation) {
  Registry r;
  r.extra["generation"] = generation;
  for (int k = 0; k < 300; ++k) {
    const std::string n = std::to_string(k);
    r.projects.push_back({.id = "id-" + n,
                          .name = "project " + n + " of generation " + std::to_string(generation),
                          .folder_path = "/srv/projects/" + n,
                          .enabled = k % 3 != 0,
                          .excluded_markdown_folders = {"build", "node_modules/x"},
                          .created_at = "2024-05-01T09:30:00.123Z",
                          .updated_at = "2024-05-01T09:30:00.123Z"});
  }
  return r;
}

// A child saves generations current+1, current+2 and so on without end, and is killed after a
// random delay. The file must then hold either the last announced generation or the one before it,
// and its projects must equal that generation exactly. That rules out a mixed or truncated file.
// caught_between counts kills that landed inside a save.
TEST_F(Robustness, KilledWriterLeavesPreviousOrNextContent) {
  // Kill moments spread over a few saves' time, so some land inside a save and
  // some after one has completed, whatever the disk's speed.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(save(config_, generation_registry(0)).has_value());
  const auto one_save =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  std::mt19937 rng(std::random_device{}());
  // Delays run from zero to four measured saves plus 500 microseconds.
  std::uniform_int_distribution<long> delay_us(0, 4 * one_save.count() + 500);
  int current = 0, kills = 0, caught_between = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (kills < 200 && std::chrono::steady_clock::now() < deadline) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      for (int g = current + 1;; ++g) {
        // Announced before the save starts, so the parent knows which save may be cut.
        if (::write(fds[1], &g, sizeof g) != sizeof g) ::_exit(2);
        if (!save(config_, generation_registry(g))) ::_exit(1);
      }
    }
    ::close(fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    ++kills;

    // Reads every number the child wrote. Once the dead child's write end is closed, read returns
    // 0 after the buffered values and the loop ends.
    int announced = current, g;
    while (::read(fds[0], &g, sizeof g) == sizeof g) announced = g;
    ::close(fds[0]);

    auto r = read_registry(config_);
    ASSERT_TRUE(r.has_value()) << "after kill " << kills << ": " << r.error().error;
    // -1 marks a file that lacks the "generation" member, which matches no announced value.
    const int found = r->extra.value("generation", -1);
    if (announced == current) {
      ASSERT_EQ(found, current) << "after kill " << kills;
    } else {
      ASSERT_TRUE(found == announced || found == announced - 1)
          << "after kill " << kills << ": found " << found << ", announced " << announced;
      if (found == announced - 1) ++caught_between;
    }
    ASSERT_EQ(r->projects, generation_registry(found).projects) << "after kill " << kills;
    // The next child starts from the generation actually found, so announcements stay in step with
    // the file.
    current = found;
  }
  EXPECT_GE(kills, 20);  // fewer only on a badly overloaded machine
  EXPECT_GT(current, 0) << "no save ever completed before a kill";
  EXPECT_GT(caught_between, 0) << "no kill landed inside a save";
  std::cout << kills << " kills, " << caught_between << " in the middle of a save, "
            << "last generation " << current << ", one save " << one_save.count() << " us\n";
}

// A 64 KiB tmpfs needs permission to mount and is skipped otherwise. A small project fits, but
// saving a 200 KiB name cannot. The call must fail with the system's text, keep the earlier file,
// and leave nothing in the folder except the file and ".projects.json.lock".
TEST_F(Robustness, FullDiskFailsWithTheSystemTextAndKeepsTheFile) {
  const fs::path mnt = dir_ / "small";
  fs::create_directories(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Detaches the mount on every exit from the test, even after a failed assertion, before TearDown
  // removes the folder.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};

  const fs::path config = mnt / "projects.json";
  folder("d");
  auto first = create_project(config, input(R"({"name":"small","folderPath":"$T/d"})"));
  ASSERT_TRUE(first.has_value()) << first.error().error;
  // "e" lies outside the small mount, so only the registry write can run out of space.
  folder("e");
  const std::string before = slurp(config);

  const std::string huge(200 * 1024, 'n');
  auto r = create_project(config, {{"name", huge}, {"folderPath", (dir_ / "e").string()}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ApiError::internal("No space left on device (os error 28)"));
  EXPECT_EQ(slurp(config), before);
  for (const auto& e : fs::directory_iterator(mnt)) {
    EXPECT_TRUE(e.path() == config || e.path() == mnt / ".projects.json.lock")
        << "left behind: " << e.path();
  }
  // The same failure through the command table must come back as a 500 envelope carrying the
  // system text.
  Host host(config);
  const json args = {{"id", first->id}, {"input", {{"name", huge}}}};
  const Reply reply = host.run("update_project", args);
  EXPECT_EQ(reply.body, R"j({"error":"No space left on device (os error 28)","status":500})j");
  EXPECT_EQ(slurp(config), before);
}

}  // namespace
}  // namespace scrivlet::projects
