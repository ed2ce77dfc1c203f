/*
 * Tests the minisign parsing and verification against keys and signatures made by the test support
 * helpers. One fixture holds a temporary tree, two signing keys and a signed package file for the
 * whole suite. key() and signature() parse fresh values from them for each case. The tests cover
 * both signature forms, malformed key and signature files, which verification step rejects which
 * kind of change, the version field of trusted comments, and the strictness of Base64.
 */
#include "minisign.h"

#include <gtest/gtest.h>

#include "signing_test_support.h"

namespace scrivlet::minisign {
namespace {

using test_support::base64;
using test_support::SigningKey;
using test_support::TempTree;

// One key pair and a signed file for the whole suite: minisign is slow
// enough to make per-test keys noticeable.
class MinisignTest : public ::testing::Test {
 protected:
  // Created once with new and freed in TearDownTestSuite. The keys and the file are made in tree_,
  // so it comes first.
  static void SetUpTestSuite() {
    tree_ = new TempTree();
    key_ = new SigningKey(*tree_, "release");
    other_ = new SigningKey(*tree_, "other");
    file_ = new std::filesystem::path(tree_->file("scrivlet_1.2.0_amd64.deb", kData));
  }
  // Reverse order of creation: tree_ goes last, after everything that was made in it.
  static void TearDownTestSuite() {
    delete file_;
    delete other_;
    delete key_;
    delete tree_;
  }

  // The bytes of the signed package. Tests that verify data pass these, and any change to them
  // must make verification fail.
  static constexpr std::string_view kData = "!<arch>\ndebian-binary   a package's bytes";
  static TempTree* tree_;
  static SigningKey* key_;
  static SigningKey* other_;
  static std::filesystem::path* file_;

  static PublicKey key() { return parse_public_key_file(key_->public_file()).value(); }
  // Defaults to a prehashed signature whose trusted comment is "version:1.2.0". The file is signed
  // anew on each call.
  static Signature signature(bool legacy = false, const std::string& comment = "version:1.2.0") {
    return parse_signature_file(key_->sign(*file_, comment, legacy)).value();
  }
};

TempTree* MinisignTest::tree_ = nullptr;
SigningKey* MinisignTest::key_ = nullptr;
SigningKey* MinisignTest::other_ = nullptr;
std::filesystem::path* MinisignTest::file_ = nullptr;

TEST_F(MinisignTest, PublicKeyFileAndItsBase64FormNameTheSameKey) {
  auto from_file = parse_public_key_file(key_->public_file());
  auto from_base64 = parse_public_key_base64(key_->public_base64());
  ASSERT_TRUE(from_file) << from_file.error();
  ASSERT_TRUE(from_base64) << from_base64.error();
  EXPECT_EQ(from_file->key, from_base64->key);
  EXPECT_EQ(from_file->key_id, from_base64->key_id);
  EXPECT_NE(from_file->key, parse_public_key_file(other_->public_file())->key);
  // The build setting is 152 characters for a standard key file.
  EXPECT_EQ(key_->public_base64().size(), 152u);
}

TEST_F(MinisignTest, MalformedPublicKeysAreRefused) {
  // Everything after the first line, cut at the next break, gives the Base64 key line alone; `raw`
  // holds its 42 decoded bytes.
  const std::string line = key_->public_file().substr(key_->public_file().find('\n') + 1);
  const std::string key_line = line.substr(0, line.find('\n'));
  const std::string raw = decode_base64(key_line).value();
  // Each case breaks one rule: the exact line count, the comment prefix, Base64, the 42-byte
  // length (41 here) or the "Ed" algorithm ("EC" here).
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"key line alone", key_line},
      {"no comment prefix", "a comment\n" + key_line + "\n"},
      {"three lines", "untrusted comment: x\n" + key_line + "\n" + key_line + "\n"},
      {"key line not Base64", "untrusted comment: x\n" + key_line.substr(1) + "!\n"},
      {"key too short", "untrusted comment: x\n" + base64(raw.substr(0, 41)) + "\n"},
      {"other algorithm", "untrusted comment: x\n" + base64("EC" + raw.substr(2)) + "\n"},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_public_key_file(c.text)) << c.name;
  // The Base64 form fails in two ways: the outer text is not Base64, or it decodes to a file of
  // only one line.
  EXPECT_FALSE(parse_public_key_base64("not base64 at all"));
  EXPECT_FALSE(parse_public_key_base64(base64("untrusted comment: only one line")));
}

TEST_F(MinisignTest, SignaturesOfBothFormsVerify) {
  // Each form must verify both from memory and from the file on disk, since verify_data and
  // verify_file hash prehashed data by different paths.
  for (bool legacy : {false, true}) {
    auto sig = signature(legacy);
    EXPECT_EQ(sig.algorithm,
              legacy ? Signature::Algorithm::Legacy : Signature::Algorithm::Prehashed);
    EXPECT_EQ(sig.trusted_comment, "version:1.2.0");
    EXPECT_EQ(sig.key_id, key().key_id);
    auto data = verify_data(sig, key(), kData);
    EXPECT_TRUE(data) << (data ? "" : data.error());
    auto file = verify_file(sig, key(), *file_);
    EXPECT_TRUE(file) << (file ? "" : file.error());
  }
}

TEST_F(MinisignTest, VerificationRefusesWhatWasNotSigned) {
  const PublicKey other = parse_public_key_file(other_->public_file()).value();
  // Another key carrying our key id passes the id comparison, so the global signature has to catch
  // it instead.
  PublicKey same_id_other_key = other;
  same_id_other_key.key_id = key().key_id;
  Signature forged_comment = signature();
  forged_comment.trusted_comment = "version:9.9.9";
  // The expected texts pin the order of checks in verify_data: key id, then global signature, then
  // the data. Tampering changes only the data, so only the last step fails.
  const struct {
    const char* name;
    bool legacy;
    Signature sig;
    PublicKey key;
    std::string data;
    std::string error;
  } cases[] = {
      {"tampered, prehashed", false, signature(), key(), std::string(kData) + "x",
       "the package does not match its signature"},
      {"tampered, legacy", true, signature(true), key(), std::string(kData).substr(1),
       "the package does not match its signature"},
      {"another key", false, signature(), other, std::string(kData),
       "the release is signed by another key than this build trusts"},
      {"another key with our key id", false, signature(), same_id_other_key, std::string(kData),
       "the signature's trusted comment is not authentic"},
      {"trusted comment changed", false, forged_comment, key(), std::string(kData),
       "the signature's trusted comment is not authentic"},
  };
  for (const auto& c : cases) {
    auto result = verify_data(c.sig, c.key, c.data);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // The comment alone is checked without the file.
  EXPECT_TRUE(verify_comment(signature(), key()));
  EXPECT_FALSE(verify_comment(forged_comment, key()));
  // A missing file fails even with a valid signature, after the comment check has passed.
  EXPECT_FALSE(verify_file(signature(), key(), tree_->root() / "missing.deb"));
}

TEST_F(MinisignTest, MalformedSignatureFilesAreRefused) {
  const std::string good = key_->sign(*file_, "version:1.2.0");
  std::vector<std::string> lines;
  // Splits the signature text at its breaks. The final break ends the loop without producing an
  // empty fifth line.
  for (size_t at = 0; at < good.size();) {
    size_t end = good.find('\n', at);
    lines.push_back(good.substr(at, end - at));
    at = end == std::string::npos ? good.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  const std::string raw = decode_base64(lines[1]).value();
  // Rebuilds the four-line file with one line replaced, ending in a break.
  auto with = [&](size_t index, const std::string& line) {
    auto copy = lines;
    copy[index] = line;
    return copy[0] + "\n" + copy[1] + "\n" + copy[2] + "\n" + copy[3] + "\n";
  };
  // Lengths are one short of what the parser requires: 73 of 74 bytes for the signature line and
  // 63 of 64 for the global signature.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"three lines", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"},
      {"no untrusted comment", with(0, "comment: x")},
      {"no trusted comment", with(2, "comment: version:1.2.0")},
      {"signature not Base64", with(1, "@@@@")},
      {"signature too short", with(1, base64(raw.substr(0, 73)))},
      {"unknown algorithm", with(1, base64("Xx" + raw.substr(2)))},
      {"global signature too short", with(3, base64(std::string(63, 'a')))},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_signature_file(c.text)) << c.name;
  // Line ends written on Windows are still the same file.
  std::string crlf;
  // Every line ends in "\r\n" here. lines_of drops the carriage returns, so this parses like
  // `good`.
  for (const auto& l : lines) crlf += l + "\r\n";
  EXPECT_TRUE(parse_signature_file(crlf));
}

// Fields are split on blanks and tabs. An empty value, two version fields, a prefix before
// "version:" or no such field at all give nothing.
TEST(SignedVersion, TheOneVersionFieldOfTheTrustedComment) {
  const struct {
    std::string_view comment;
    std::optional<std::string> version;
  } cases[] = {
      {"version:1.2.0", "1.2.0"},
      {"timestamp:1700000000\tfile:scrivlet.deb\tversion:1.2.0-rc.1", "1.2.0-rc.1"},
      {"  version:2.0.0  file:x", "2.0.0"},
      {"timestamp:1700000000\tfile:scrivlet_1.2.0_amd64.deb\thashed", std::nullopt},
      {"version:", std::nullopt},
      {"version:1.2.0 version:1.3.0", std::nullopt},
      {"myversion:1.2.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signed_version(c.comment), c.version) << c.comment;
}

// The standard alphabet with padding is required. Missing padding, a blank inside and the URL-safe
// characters - and _ are refused, while an empty text decodes to an empty string.
TEST(DecodeBase64, StandardAlphabetWithPaddingOnly) {
  EXPECT_EQ(decode_base64("aGk=").value(), "hi");
  EXPECT_EQ(decode_base64("").value(), "");
  EXPECT_FALSE(decode_base64("aGk"));
  EXPECT_FALSE(decode_base64("aG k="));
  EXPECT_FALSE(decode_base64("a-_="));
}

}  // namespace
}  // namespace scrivlet::minisign
