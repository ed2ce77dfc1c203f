// Release signing for the updater's tests: key pairs and signatures made by
// the minisign tool itself at test time, so the parser meets the real
// format rather than our own idea of it.
#pragma once

#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_tree.h"

namespace scrivlet::test_support {

/// Runs a program (found on the search path) with stdin from /dev/null and
/// its output discarded; throws when it fails.
inline void run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::FILE* null = std::fopen("/dev/null", "r+");
    if (null) {
      ::dup2(::fileno(null), 0);
      ::dup2(::fileno(null), 1);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args.front() + " failed");
}

inline std::string base64(std::string_view bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

/// A minisign key pair in a folder of its own.
class SigningKey {
 public:
  SigningKey(const TempTree& tree, const std::string& name)
      : public_file_(tree / (name + ".pub")), secret_file_(tree / (name + ".key")) {
    run_program(
        {"minisign", "-G", "-W", "-f", "-p", public_file_.string(), "-s", secret_file_.string()});
  }

  /// The public-key file's text.
  std::string public_file() const { return TempTree::slurp(public_file_); }
  /// The public-key file as builds carry it: one Base64 text.
  std::string public_base64() const { return base64(public_file()); }

  /// The signature file's text for `file` with `trusted_comment`.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const {
    const auto sig = file.string() + ".minisig";
    std::vector<std::string> args = {"minisign", "-S",           "-s", secret_file_.string(),
                                     "-m",       file.string(),  "-x", sig,
                                     "-t",       trusted_comment};
    if (legacy) args.push_back("-l");
    run_program(args);
    return TempTree::slurp(sig);
  }

 private:
  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
};

}  // namespace scrivlet::test_support
