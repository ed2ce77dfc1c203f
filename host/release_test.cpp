#include "release.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "signing_test_support.h"

namespace scrivlet::release {
namespace {

using nlohmann::json;
using test_support::base64;
using Clock = ProgressGate::Clock;
using std::chrono::milliseconds;

TEST(ParseVersion, FollowsTheSemanticVersioningGrammar) {
  const struct {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"0.1.3", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x.7.z.92", true},
      {"1.0.0+20130313144700", true},
      {"1.0.0-beta+exp.sha.5114f85", true},
      {"1.0.0+007", true},  // build identifiers may have leading zeros
      {"18446744073709551615.0.0", true},
      {"", false},
      {"1", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"v1.2.3", false},
      {"01.2.3", false},
      {"1.02.3", false},
      {"1.2.3-", false},
      {"1.2.3-01", false},  // numeric pre-release identifiers may not
      {"1.2.3-a..b", false},
      {"1.2.3+", false},
      {"1.2.3-a_b", false},
      {" 1.2.3", false},
      {"1.2.3 ", false},
      {"-1.2.3", false},
      {"18446744073709551616.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text).has_value(), c.valid) << c.text;
}

TEST(CompareVersions, PrecedenceRules) {
  // Each is older than the next, as the semantic-versioning text lists them.
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",        "1.1.0",         "1.10.0",           "2.0.0",
                           "10.0.0"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_version(ordered[i]).value(), b = parse_version(ordered[i + 1]).value();
    EXPECT_TRUE(compare(a, b) < 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(compare(b, a) > 0) << ordered[i + 1] << " > " << ordered[i];
  }
  EXPECT_TRUE(compare(parse_version("1.0.0+a").value(), parse_version("1.0.0+b").value()) == 0);
  EXPECT_TRUE(compare(parse_version("1.0.0-9").value(), parse_version("1.0.0-10").value()) < 0);
}

TEST(IsNewer, OnlyAValidLaterVersion) {
  const struct {
    const char* candidate;
    const char* running;
    bool newer;
  } cases[] = {
      {"0.2.0", "0.1.3", true},      {"0.1.3", "0.1.3", false},
      {"0.1.2", "0.1.3", false},     {"0.1.3+build.2", "0.1.3", false},
      {"0.1.4-rc.1", "0.1.3", true}, {"0.1.3-rc.1", "0.1.3", false},
      {"banana", "0.1.3", false},    {"0.2.0", "not a version", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer(c.candidate, c.running), c.newer) << c.candidate << " vs " << c.running;
}

TEST(IsHttpsUrl, AbsoluteHttpsWithAHostOnly) {
  const struct {
    std::string_view url;
    bool ok;
  } cases[] = {
      {"https://releases.scrivlet.dev/latest.json", true},
      {"HTTPS://releases.scrivlet.dev/x.deb", true},
      {"https://127.0.0.1:8443/x", true},
      {"https://[::1]:8443/x", true},
      {"https://host", true},
      {"http://releases.scrivlet.dev/x.deb", false},
      {"ftp://host/x", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"https:///path", false},
      {"https://:443/x", false},
      {"https://user:secret@host/x", false},
      {"https://host/a b", false},
      {"https://host/x\n", false},
      {"//host/x", false},
      {"/var/tmp/x.deb", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_https_url(c.url), c.ok) << c.url;
}

// A signature file of the right shape; what it signs does not matter here.
std::string signature_base64(std::string_view algorithm = "ED") {
  const std::string line = base64(std::string(algorithm) + std::string(8 + 64, 'k'));
  return base64("untrusted comment: signature from minisign secret key\n" + line +
                "\ntrusted comment: version:0.2.0\n" + base64(std::string(64, 'g')) + "\n");
}

json manifest() {
  return {{"version", "0.2.0"},
          {"notes", "Faster start."},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms",
           {{"linux-x86_64",
             {{"url", "https://releases.scrivlet.dev/scrivlet_0.2.0_amd64.deb"},
              {"signature", signature_base64()}}}}}};
}

TEST(ParseManifest, ReadsTheReleaseForThisPlatform) {
  auto m = parse_manifest(manifest().dump(), "linux-x86_64");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.2.0");
  EXPECT_EQ(m->notes, "Faster start.");
  EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(m->url, "https://releases.scrivlet.dev/scrivlet_0.2.0_amd64.deb");
  EXPECT_EQ(m->signature.trusted_comment, "version:0.2.0");

  json bare = manifest();
  bare.erase("notes");
  bare["pub_date"] = nullptr;
  auto without = parse_manifest(bare.dump(), "linux-x86_64");
  ASSERT_TRUE(without) << without.error();
  EXPECT_EQ(without->notes, "");
}

TEST(ParseManifest, RefusalsSayWhatIsWrong) {
  auto with = [](const std::function<void(json&)>& change) {
    json m = manifest();
    change(m);
    return m.dump();
  };
  auto entry = [](json& m) -> json& { return m["platforms"]["linux-x86_64"]; };
  const struct {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"not JSON", "<html>Not found</html>", "the release manifest is not JSON"},
      {"truncated", manifest().dump().substr(0, 40), "the release manifest is not JSON"},
      {"an array", "[]", "the release manifest is not a JSON object"},
      {"no version", with([](json& m) { m.erase("version"); }),
       "the release manifest has no \"version\""},
      {"numeric version", with([](json& m) { m["version"] = 2; }),
       "the release manifest has no \"version\""},
      {"bad version", with([](json& m) { m["version"] = "v2"; }),
       "the release manifest's version \"v2\" is not a semantic version"},
      {"notes not text", with([](json& m) { m["notes"] = json::array(); }),
       "the release manifest's \"notes\" is not a text"},
      {"pub_date not text", with([](json& m) { m["pub_date"] = 5; }),
       "the release manifest's \"pub_date\" is not a text"},
      {"no platforms", with([](json& m) { m.erase("platforms"); }),
       "the release manifest has no \"platforms\""},
      {"other platform only", with([](json& m) {
         m["platforms"] = {{"darwin-x86_64", m["platforms"]["linux-x86_64"]}};
       }),
       "the release manifest has no package for linux-x86_64"},
      {"no url", with([&](json& m) { entry(m).erase("url"); }),
       "the release manifest has no package \"url\""},
      {"http url",
       with([&](json& m) { entry(m)["url"] = "http://releases.scrivlet.dev/scrivlet.deb"; }),
       "the release manifest's package address is not HTTPS: "
       "http://releases.scrivlet.dev/scrivlet.deb"},
      {"file url", with([&](json& m) { entry(m)["url"] = "file:///tmp/scrivlet.deb"; }),
       "the release manifest's package address is not HTTPS: file:///tmp/scrivlet.deb"},
      {"no signature", with([&](json& m) { entry(m).erase("signature"); }),
       "the release manifest has no package \"signature\""},
      {"signature not Base64", with([&](json& m) { entry(m)["signature"] = "not base64!"; }),
       "the release signature is malformed: it is not Base64"},
      {"signature not a signature file",
       with([&](json& m) { entry(m)["signature"] = base64("hello"); }),
       "the release signature is malformed: the signature is not a minisign signature file"},
      {"unknown algorithm", with([&](json& m) { entry(m)["signature"] = signature_base64("EX"); }),
       "the release signature is malformed: the signature uses an unknown algorithm"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.body, "linux-x86_64");
    ASSERT_FALSE(m) << c.name;
    EXPECT_EQ(m.error(), c.error) << c.name;
  }
}

TEST(ProgressGate, FirstChunkEvery100MsAndTheLast) {
  const Clock::time_point t0{};
  const struct {
    const char* name;
    std::optional<std::uint64_t> total;
    // Chunk length and its arrival, in ms after the opening report.
    std::vector<std::pair<std::uint64_t, int>> chunks;
    std::vector<bool> reported;
  } cases[] = {
      {"first chunk always", 100, {{10, 1}, {10, 2}}, {true, false}},
      {"100 ms after the last report",
       std::nullopt,
       {{10, 1}, {10, 50}, {10, 101}, {10, 150}, {10, 201}},
       {true, false, true, false, true}},
      {"completing chunk of a known total", 30, {{10, 1}, {10, 2}, {10, 3}}, {true, false, true}},
      {"no total: no completing report",
       std::nullopt,
       {{10, 1}, {10, 2}, {10, 3}},
       {true, false, false}},
      {"quiet opening counts as the last report",
       20,
       {{5, 150}, {5, 160}, {10, 170}},
       {true, false, true}},
  };
  for (const auto& c : cases) {
    ProgressGate gate(t0);
    std::vector<bool> reported;
    for (auto [length, at] : c.chunks)
      reported.push_back(gate.add(length, c.total, t0 + milliseconds(at)));
    EXPECT_EQ(reported, c.reported) << c.name;
  }
  ProgressGate gate(t0);
  gate.add(7, std::nullopt, t0);
  gate.add(8, std::nullopt, t0);
  EXPECT_EQ(gate.downloaded(), 15u);
}

}  // namespace
}  // namespace scrivlet::release
