// The command table through which the page calls the host.
//
// One row per command: name, kind, declared arguments, handler. The
// dispatcher checks arguments against the row before the handler runs, so a
// handler only ever sees arguments of the declared types.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"
#include "platform/ipc.h"
#include "state.h"

namespace scrivlet {

namespace platform {
class Shell;
}

enum class CommandKind { Sync, Async };

enum class ArgType {
  Text,      // a JSON string
  Bool,      // a JSON boolean
  TextList,  // a JSON array of strings
  Any,       // any JSON value; absent counts as null
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional;  // absent or null means "not given"
};

/// Everything a command may use besides its arguments.
struct CommandContext {
  AppState& app;
  WatchState& watch;
  PreviewState& preview;
  UpdateState& update;
  /// The desktop shell, or null when commands run without a window.
  platform::Shell* shell = nullptr;
};

/// The arguments of one call, already checked against the row's declarations.
class Args {
 public:
  explicit Args(const nlohmann::json& object) : object_(object) {}
  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_text_list(std::string_view key) const;
  /// The value, or null when absent.
  const nlohmann::json& any(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  const nlohmann::json& object_;
};

/// Payloads keep their members in the order they were built.
using Payload = nlohmann::ordered_json;
/// A payload the command wrote as JSON text itself, for replies too large to
/// build as a tree of values first.
struct JsonText {
  std::string text;
};
using CommandOutput = std::variant<Payload, JsonText>;
using CommandHandler = std::function<Result<CommandOutput>(const Args&, CommandContext&)>;

struct Command {
  std::string_view name;
  CommandKind kind;
  std::vector<ArgSpec> args;
  CommandHandler handler;
};

/// The whole table, in its fixed order.
std::span<const Command> command_table();
const Command* find_command(std::string_view name);

/// The answer to one call.
struct Reply {
  enum class Kind {
    Ok,              // body: the payload's JSON text
    Error,           // body: the ApiError envelope's JSON text (a rejection)
    ArgumentError,   // body: the plain argument-failure text (a rejection)
    UnknownCommand,  // body: the shell's own plain text (a rejection)
  };
  Kind kind;
  std::string body;
};

/// Checks the arguments; the argument-failure text, or nothing when they fit.
std::optional<std::string> check_args(const Command& command, const nlohmann::json& args);

/// Runs a checked call to completion on the calling thread. Never throws:
/// an exception inside the handler becomes a 500 envelope.
Reply run_command(const Command& command, const nlohmann::json& args, CommandContext& ctx);

/// Parses `args_json`, checks and runs the call. Sync commands answer before
/// this returns; async commands are handed to `spawn` and answer from there.
/// `answer` may therefore be called on another thread.
void dispatch(std::string_view name, std::string_view args_json, CommandContext& ctx,
              const std::function<void(std::function<void()>)>& spawn,
              std::function<void(Reply)> answer);

/// A command whose one large text argument arrives as the body of an upload
/// instead of inside its JSON arguments. It always runs on a worker, where
/// the body is read.
struct UploadCommand {
  std::string_view name;
  /// The arguments besides the body.
  std::vector<ArgSpec> args;
  std::function<Result<CommandOutput>(const Args&, const platform::BodyReader&, CommandContext&)>
      handler;
};

std::span<const UploadCommand> upload_table();

/// Like `dispatch`, for an upload: parses and checks `args_json`, then hands
/// the call with its body to `spawn`.
void dispatch_upload(std::string_view name, std::string_view args_json, platform::BodyReader body,
                     CommandContext& ctx, const std::function<void(std::function<void()>)>& spawn,
                     std::function<void(Reply)> answer);

}  // namespace scrivlet
