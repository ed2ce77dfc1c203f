// File-system helpers that every writer and path comparison goes through.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace scrivlet::fsutil {

/// Replaces `target` with `bytes` so that readers and a crash only ever see
/// the old or the complete new file. Returns the first I/O error, if any.
std::error_code atomic_write(const std::filesystem::path& target, std::string_view bytes);

/// Purely lexical normalisation: drops ".", folds "..", never climbs above
/// its beginning, never touches the disk.
std::filesystem::path normalize_path(const std::filesystem::path& path);

}  // namespace scrivlet::fsutil
