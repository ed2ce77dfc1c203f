/*
 * Parses minisign public-key and signature files and verifies Ed25519 signatures with libsodium.
 * Text is split by lines_of and Base64 lines go through decode_base64. Fixed-size fields are
 * copied into PublicKey and Signature only after their decoded lengths have been checked.
 * Verification always runs verify_comment first, which compares key ids and then checks the global
 * signature over the signature bytes plus the trusted comment. Only then are the data checked:
 * directly for legacy signatures, or through a 64-byte BLAKE2b hash for prehashed ones.
 * signed_version only parses text and verifies nothing.
 */
#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace scrivlet::minisign {

namespace {

// The untrusted prefix has no trailing blank and only has to start the line. The trusted one
// includes its blank, so kTrusted.size() is where the comment text begins.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Every path into libsodium passes through this. decode_base64 and verify_comment call it, and
// verify_data and verify_file reach it through verify_comment.
bool ready() {
  // Safe to call from any thread and more than once.
  return sodium_init() >= 0;
}

// Lines of a small text file; a final line break and carriage returns
// before line breaks (files edited on Windows) are tolerated.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Empty lines in the middle are kept, so "a\n\nb" gives three lines and fails the exact line
  // counts of the parsers; only a single final break adds no line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `from` must hold at least N bytes; every caller checks the decoded length before copying.
template <size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

// The global signature covers the 64 signature bytes followed by the trusted comment text, so
// changing either of them, or using another key, fails here.
Checked<void> verify_global(const Signature& signature, const PublicKey& key) {
  std::string signed_part(reinterpret_cast<const char*>(signature.signature.data()),
                          signature.signature.size());
  signed_part += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()),
                                  signed_part.size(), key.key.data()) != 0)
    return std::unexpected("the signature's trusted comment is not authentic");
  return {};
}

// `message` is the raw data for legacy signatures and the 64-byte hash for prehashed ones.
Checked<void> verify_message(const Signature& signature, const PublicKey& key,
                             const unsigned char* message, size_t length) {
  if (crypto_sign_verify_detached(signature.signature.data(), message, length, key.key.data()) != 0)
    return std::unexpected("the package does not match its signature");
  return {};
}

}  // namespace

Checked<std::string> decode_base64(std::string_view text) {
  if (!ready()) return std::unexpected("the signature library could not start");
  // Three bytes per four characters plus 3 spare. For example, "aGk=" gets a 6-byte buffer and
  // decodes to 2 bytes, after which the string is cut to `length`.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, and `end` must reach the end of the text. Blanks, missing padding,
  // the URL-safe alphabet and trailing text are therefore all refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected("it is not Base64");
  out.resize(length);
  return out;
}

Checked<PublicKey> parse_public_key_file(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected("the public key is not a minisign public-key file");
  auto raw = decode_base64(lines[1]);
  // 42 bytes: the two-byte algorithm "Ed", an 8-byte key id and the 32-byte Ed25519 key.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->substr(0, 2) != "Ed")
    return std::unexpected("the public key is not an Ed25519 minisign key");
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Checked<PublicKey> parse_public_key_base64(std::string_view text) {
  auto file = decode_base64(text);
  // Only the outer decoding is checked here. The decoded file then passes every check of
  // parse_public_key_file, including the decoding of its own key line.
  if (!file) return std::unexpected("the public key is not Base64");
  return parse_public_key_file(*file);
}

Checked<Signature> parse_signature_file(std::string_view text) {
  auto lines = lines_of(text);
  // Exactly four lines, with the untrusted comment first and the trusted comment third; lines[1]
  // and lines[3] hold Base64.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected("the signature is not a minisign signature file");
  auto raw = decode_base64(lines[1]);
  // 74 bytes: algorithm, 8-byte key id and 64-byte signature. The algorithm decides below whether
  // the data or their hash was signed.
  if (!raw || raw->size() != 2 + 8 + 64)
    return std::unexpected("the signature line of the signature file is malformed");
  Signature signature;
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm == "ED")
    signature.algorithm = Signature::Algorithm::Prehashed;
  else if (algorithm == "Ed")
    signature.algorithm = Signature::Algorithm::Legacy;
  else
    return std::unexpected("the signature uses an unknown algorithm");
  copy_bytes(signature.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*raw).substr(10, 64));
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  // The global signature line is exactly 64 raw bytes, with no algorithm or key id in front.
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64)
    return std::unexpected("the global signature of the signature file is malformed");
  copy_bytes(signature.global_signature, *global);
  return signature;
}

Checked<void> verify_comment(const Signature& signature, const PublicKey& key) {
  if (!ready()) return std::unexpected("the signature library could not start");
  // Comparing ids first turns a wrong key into a clear message. A different key that carries the
  // same id still fails in verify_global.
  if (signature.key_id != key.key_id)
    return std::unexpected("the release is signed by another key than this build trusts");
  return verify_global(signature, key);
}

Checked<void> verify_data(const Signature& signature, const PublicKey& key, std::string_view data) {
  // The comment is checked before the data, so with a wrong key or a changed comment the data are
  // never hashed. Those errors take precedence over a data mismatch.
  if (auto comment = verify_comment(signature, key); !comment) return comment;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (signature.algorithm == Signature::Algorithm::Legacy)
    return verify_message(signature, key, bytes, data.size());
  // Prehashed signatures sign the unkeyed 64-byte BLAKE2b hash of the data rather than the data
  // themselves.
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
  return verify_message(signature, key, hash, sizeof hash);
}

Checked<void> verify_file(const Signature& signature, const PublicKey& key,
                          const std::filesystem::path& file) {
  if (auto comment = verify_comment(signature, key); !comment) return comment;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("the downloaded package cannot be read");
  if (signature.algorithm == Signature::Algorithm::Legacy) {
    // Legacy signatures cover the bytes themselves, so the whole file is needed.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected("the downloaded package cannot be read");
    return verify_message(signature, key, reinterpret_cast<const unsigned char*>(data.data()),
                          data.size());
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  // Reading 64 KiB at a time keeps memory flat for large packages and gives the same hash as
  // hashing the whole file at once.
  std::vector<char> buffer(1 << 16);
  // The last read stops at end of file with fewer bytes. gcount still counts them, so they are
  // hashed before the loop ends.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // bad() tells a read error apart from the end of file, which also ends the loop.
  if (in.bad()) return std::unexpected("the downloaded package cannot be read");
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, hash, sizeof hash);
  return verify_message(signature, key, hash, sizeof hash);
}

// Trace of "  version:2.0.0  file:x": the leading blanks are skipped, the field "version:2.0.0"
// yields "2.0.0", and "file:x" is passed over. A field must start with "version:", so
// "myversion:1.2.0" does not count.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string> found;
  while (!trusted_comment.empty()) {
    size_t start = trusted_comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    trusted_comment.remove_prefix(start);
    size_t end = trusted_comment.find_first_of(" \t");
    std::string_view field = trusted_comment.substr(0, end);
    if (field.starts_with(kField)) {
      // A second version field makes the comment ambiguous, so nothing is returned rather than
      // either value.
      if (found) return std::nullopt;
      found = std::string(field.substr(kField.size()));
    }
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end);
  }
  // "version:" with no value counts as naming none.
  if (found && found->empty()) return std::nullopt;
  return found;
}

}  // namespace scrivlet::minisign
