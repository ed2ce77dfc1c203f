// Signatures of release packages in the minisign format: Ed25519 over the
// file's BLAKE2b-512 hash ("ED") or over the file itself (legacy "Ed"),
// plus a global signature that makes the trusted comment authentic.
// Verified with libsodium; nothing here trusts a byte it has not checked.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  enum class Algorithm { Prehashed, Legacy };
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  /// The text after "trusted comment: ", which the global signature covers.
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

/// Errors are texts for people: they end up in the updater's dialogs.
template <class T>
using Checked = std::expected<T, std::string>;

/// Decodes standard Base64 (with padding), refusing anything else.
Checked<std::string> decode_base64(std::string_view text);

/// A public-key file: an untrusted comment line and the key line.
Checked<PublicKey> parse_public_key_file(std::string_view text);

/// The same file given as one Base64 text, as builds carry it.
Checked<PublicKey> parse_public_key_base64(std::string_view text);

/// A signature file: untrusted comment, signature, trusted comment and
/// global signature lines.
Checked<Signature> parse_signature_file(std::string_view text);

/// Checks that `signature` was made by `key` and that its trusted comment
/// is the one that was signed. Says nothing about the signed file.
Checked<void> verify_comment(const Signature& signature, const PublicKey& key);

/// Checks the whole signature of `data` by `key`, trusted comment included.
Checked<void> verify_data(const Signature& signature, const PublicKey& key, std::string_view data);

/// Same for the contents of a file.
Checked<void> verify_file(const Signature& signature, const PublicKey& key,
                          const std::filesystem::path& file);

/// The version a trusted comment names with its one "version:" field
/// (fields are separated by blanks or tabs); nothing when it names none or
/// more than one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace scrivlet::minisign
