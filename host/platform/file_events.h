// The operating system's file-event service as the watcher sees it: one
// recursive stream of raw changes below a folder. The watcher debounces and
// filters them; only this interface knows how the system reports changes
// (inotify on Linux), so another system's service can take its place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>

#include "error.h"

namespace scrivlet::platform {

enum class FileEventKind { Access, Create, Modify, Remove, Other };

struct FileEvent {
  FileEventKind kind;
  /// The changed entry: the watched folder as given, joined with the path
  /// below it.
  std::filesystem::path path;
  /// The system said the entry was a folder. With Remove: a folder left the
  /// path, whatever is found there by the time the event is looked at.
  bool folder = false;
};

/// True for a folder that gets no watch, nor any below it: its name and its
/// path relative to the watched folder ("/"-joined).
using SkipFolder = std::function<bool(std::string_view name, std::string_view rel)>;

/// Receives the raw events, one at a time, on the stream's own thread.
using FileEventSink = std::function<void(FileEvent)>;

struct FileEventOptions {
  SkipFolder skip_folder;

  // Seams for tests: the system's limits are shared by every process of the
  // user and cannot be lowered for one test.

  /// The number of watches after which the stream behaves as if the system's
  /// limit were reached.
  std::size_t watch_limit = std::numeric_limits<std::size_t>::max();
  /// Runs on the stream's thread before each read of the system's queue; a
  /// test blocks here to let the kernel's queue overflow.
  std::function<void()> before_read;
};

/// A running stream. Destroying it stops the stream: no event is delivered
/// once the destructor has returned. It waits for the stream's thread to
/// finish the step it is in (at most the listing of one folder).
class FileEventStream {
 public:
  virtual ~FileEventStream() = default;
  /// Folders currently watched.
  virtual std::size_t watch_count() const = 0;
  /// Whether the stream still runs and watches the folder that its path
  /// leads to now. False while the path leads nowhere, and for a moment
  /// after the folder was replaced, until the stream has followed.
  virtual bool alive() const = 0;
};

/// Starts watching `folder` and every folder below it that `skip_folder`
/// does not skip. Only folders are watched; links are never followed, so
/// no watch lands outside the folder. The folder itself may be given
/// through a link.
///
/// Semantics every implementation keeps:
/// - A folder created or moved in while watching is reported, watched, and
///   listed once its watch is placed; everything found in it is reported as
///   created, since it may have been written before the watch existed.
/// - A folder moved out or removed is reported as removed, marked as a
///   folder, and no longer watched; any entry moved out counts as removed.
/// - When the system loses events, everything is watched anew and every
///   entry of the top level is reported as modified, so no change is lost
///   without a trace.
/// - The watch follows the path, not the folder first found there: when the
///   folder is removed, moved away or replaced (also through a link on the
///   way), the old folder's top level is reported as removed and nothing in
///   it is reported any more; once a folder is at the path again, it is
///   watched and its top level is reported as modified.
/// - The system's limit of watches fails the start with a message that names
///   the limit and how to raise it; a limit met later is reported once on
///   standard error and the rest keeps working.
Result<std::unique_ptr<FileEventStream>> watch_recursive(const std::filesystem::path& folder,
                                                         FileEventOptions options,
                                                         FileEventSink sink);

}  // namespace scrivlet::platform
