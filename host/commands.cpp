/*
 * Turns a named call with JSON argument text into a Reply. dispatch finds the command in a table
 * built once, parses the arguments (null becomes an empty object) and checks them against the
 * command's ArgSpecs. It then runs Sync commands on the calling thread and hands Async ones to
 * spawn; run_command turns handler exceptions into internal errors. Handlers read arguments
 * through Args, which treats null like absence. Project commands resolve projectId first through
 * on_project, and registry changes run under with_registry_lock. Uploads follow the same path
 * through their own table, always as spawned tasks, with the body reader passed to the handler.
 */
#include "commands.h"

#include <algorithm>
#include <exception>
#include <expected>
#include <type_traits>

#include "assets.h"
#include "code_files.h"
#include "doc_graph.h"
#include "drafts.h"
#include "export.h"
#include "last_read.h"
#include "markdown.h"
#include "platform/shell.h"
#include "projects.h"
#include "shell.h"
#include "watcher.h"

namespace scrivlet {

using nlohmann::json;

namespace {

// How a wrong value is described in an argument failure.
std::string describe_value(const json& v) {
  // Scalars are described with their JSON text, for example 3 gives "integer `3`" and "x" gives
  // "string \"x\"", since dump adds the quotes. Arrays are named only as "sequence", and default
  // gives "map" for objects and any other kind.
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      return "string " + v.dump();
    case json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// ArgType::Any breaks out of the switch to the shared "any value" text, and the final return also
// covers a value outside the enum.
std::string_view expected_text(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return "a string";
    case ArgType::Bool:
      return "a boolean";
    case ArgType::TextList:
      return "a sequence of strings";
    case ArgType::Any:
      break;
  }
  return "any value";
}

std::string argument_failure(std::string_view command, std::string_view key,
                             std::string_view reason) {
  // For example, key "path", command "read_code_file" and reason r give "invalid args `path` for
  // command `read_code_file`: r".
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// The reason a value does not fit a type, or empty when it fits.
std::string type_mismatch(const json& v, ArgType type) {
  // mismatch describes the whole value against the outer type. A bad item inside a list gets its
  // own text instead, ending in "expected a string".
  auto mismatch = [&](const json& bad) {
    return "invalid type: " + describe_value(bad) + ", expected " +
           std::string(expected_text(type));
  };
  switch (type) {
    case ArgType::Text:
      return v.is_string() ? "" : mismatch(v);
    case ArgType::Bool:
      return v.is_boolean() ? "" : mismatch(v);
    case ArgType::TextList:
      // The first non-string item decides: ["a", 1] gives "invalid type: integer `1`, expected a
      // string". An empty array fits.
      if (!v.is_array()) return mismatch(v);
      for (const auto& item : v)
        if (!item.is_string())
          return "invalid type: " + describe_value(item) + ", expected a string";
      return "";
    case ArgType::Any:
      return "";
  }
  return "";
}

// The three registry changes share one shape: the registry lock held for
// the whole read-modify-write (and the watcher notification after it).
template <class Op>
Result<Payload> with_registry_lock(CommandContext& ctx, Op op) {
  // The guard is taken before op runs, so the registry read and write inside op, and any watcher
  // or cleanup calls op makes, all happen under one lock. When the guard reports poisoned, op is
  // not run at all.
  auto guard = ctx.app.registry_lock.lock();
  if (guard.poisoned()) return std::unexpected(ApiError::internal("Registry lock poisoned"));
  auto project = op();
  if (!project) return std::unexpected(project.error());
  // On success the project is always wrapped as {"project": …}; a failing op's error passes
  // through unchanged.
  Payload envelope = Payload::object();
  envelope["project"] = to_json(*project);
  return envelope;
}

// Batches of the watcher go to the main window; without a window there is
// no one to tell.
DocsChangedSink docs_changed_sink(platform::Shell* shell) {
  // Without a shell the sink is an empty function object.
  if (!shell) return {};
  return [shell](const DocsChanged& changed) {
    // Each batch is serialized to JSON text and emitted as "docs-changed" to the window named
    // "main".
    shell->emit("main", "docs-changed", to_json(changed).dump());
  };
}

// Commands on one project: resolve it (without the registry lock), then run.
template <class Op>
CommandHandler on_project(Op op) {
  // projectId is read with opt_text, so a missing or null id reaches resolve_project as nothing,
  // and that function decides the outcome. If resolution fails, op never runs.
  return [op](const Args& args, CommandContext& ctx) -> Result<CommandOutput> {
    auto project = projects::resolve_project(ctx.app.config_path, args.opt_text("projectId"));
    if (!project) return std::unexpected(project.error());
    // Chosen at compile time: lambdas that take only the project and arguments are called without
    // the context, and those that need config_path, shell or watch state get ctx as well.
    if constexpr (std::is_invocable_v<Op, const Project&, const Args&>) {
      return op(*project, args);
    } else {
      return op(*project, args, ctx);
    }
  };
}

std::vector<Command> build_table() {
  using enum CommandKind;
  // The trailing true marks projectId optional at the spec level, leaving its absence to
  // resolve_project. path is required, so a missing or null path is refused before any handler
  // runs.
  const ArgSpec project_id{"projectId", ArgType::Text, true};
  const ArgSpec path{"path", ArgType::Text, false};
  std::vector<Command> table;
  table.push_back(
      {"list_projects", Sync, {}, [](const Args&, CommandContext& ctx) -> Result<Payload> {
         auto registry = projects::read_registry(ctx.app.config_path);
         if (!registry) return std::unexpected(registry.error());
         Payload list = Payload::array();
         for (const auto& p : registry->projects) list.push_back(to_json(p));
         Payload payload = Payload::object();
         payload["projects"] = std::move(list);
         return payload;
       }});
  table.push_back({"create_project",
                   Sync,
                   {{"input", ArgType::Any, true}},
                   [](const Args& args, CommandContext& ctx) {
                     return with_registry_lock(ctx, [&] {
                       // input is Any and optional, so it reaches create_project as JSON null when
                       // missing.
                       return projects::create_project(ctx.app.config_path, args.any("input"));
                     });
                   }});
  table.push_back({"update_project",
                   Sync,
                   {{"id", ArgType::Text, false}, {"input", ArgType::Any, true}},
                   [](const Args& args, CommandContext& ctx) {
                     return with_registry_lock(ctx, [&]() -> Result<Project> {
                       auto project = projects::update_project(ctx.app.config_path, args.text("id"),
                                                               args.any("input"));
                       // The watcher hears of the update only when it succeeded, and while the
                       // lock is still held.
                       if (project) on_project_updated(ctx.watch, *project);
                       return project;
                     });
                   }});
  table.push_back({"delete_project",
                   Sync,
                   {{"id", ArgType::Text, false}},
                   [](const Args& args, CommandContext& ctx) {
                     return with_registry_lock(ctx, [&]() -> Result<Project> {
                       auto project =
                           projects::delete_project(ctx.app.config_path, args.text("id"));
                       // After a successful delete, the watcher state, drafts and last-read
                       // records for that id are cleared under the lock. Nothing these calls
                       // return is checked, so they cannot fail the deletion.
                       if (project) {
                         on_project_deleted(ctx.watch, project->id);
                         drafts::remove_project_drafts(ctx.app.config_path, project->id);
                         last_read::remove_project(ctx.app.config_path, project->id);
                       }
                       return project;
                     });
                   }});
  table.push_back({"list_markdown_files",
                   Async,
                   {project_id, {"includeContent", ArgType::Bool, true}},
                   on_project([](const Project& p, const Args& args) {
                     // includeContent is optional; flag turns a missing or null value into false.
                     return markdown::list_markdown_files(p, args.flag("includeContent"));
                   })});
  table.push_back({"read_markdown_file",
                   Async,
                   {project_id, path},
                   on_project([](const Project& p, const Args& args) {
                     return markdown::read_markdown_file(p, args.text("path"));
                   })});
  table.push_back({"read_markdown_contents",
                   Async,
                   {project_id, {"paths", ArgType::TextList, false}},
                   on_project([](const Project& p, const Args& args) {
                     // paths is a required TextList, so check_args has already confirmed a list of
                     // strings and the optional always holds a value here.
                     return markdown::read_markdown_contents(p, *args.opt_text_list("paths"));
                   })});
  table.push_back(
      {"save_markdown_file",
       Async,
       {project_id, path, {"content", ArgType::Any, true}, {"create", ArgType::Bool, true}},
       on_project([](const Project& p, const Args& args) {
         // content is Any and optional, so a missing value arrives as JSON null through Args::any.
         return markdown::save_markdown_file(p, args.text("path"), args.any("content"),
                                             args.flag("create"));
       })});
  table.push_back({"read_markdown_asset",
                   Async,
                   {project_id, path},
                   on_project([](const Project& p, const Args& args) {
                     return assets::read_markdown_asset(p, args.text("path"));
                   })});
  table.push_back(
      {"resolve_code_refs",
       Async,
       {project_id, {"from", ArgType::Text, true}, {"refs", ArgType::TextList, true}},
       [](const Args& args, CommandContext& ctx) -> Result<CommandOutput> {
         // Checked before the project is resolved, so the message is
         // the same whatever projectId says.
         if (!args.opt_text_list("refs"))
           return std::unexpected(ApiError::bad_request("Request body must include a refs array"));
         // a is the same Args that was checked above, so this second opt_text_list also holds a
         // value. A missing "from" reads as empty text through Args::text.
         return on_project([](const Project& p, const Args& a) {
           return code_files::resolve_code_refs(p, a.text("from"), *a.opt_text_list("refs"));
         })(args, ctx);
       }});
  table.push_back({"read_code_file",
                   Async,
                   {project_id, path},
                   on_project([](const Project& p, const Args& args) {
                     return code_files::read_code_file(p, args.text("path"));
                   })});
  table.push_back({"get_doc_graph",
                   Async,
                   {project_id},
                   on_project([](const Project& p, const Args&) -> Result<CommandOutput> {
                     auto text = doc_graph::get_doc_graph(p);
                     if (!text) return std::unexpected(text.error());
                     // The graph comes back as JSON text, and wrapping it as JsonText lets
                     // reply_of send it as is, without parsing and dumping it again.
                     return JsonText{std::move(*text)};
                   })});
  table.push_back({"watch_project",
                   Async,
                   {project_id},
                   [](const Args& args, CommandContext& ctx) -> Result<Payload> {
                     auto project =
                         projects::resolve_project(ctx.app.config_path, args.opt_text("projectId"));
                     if (!project) return std::unexpected(project.error());
                     // The sink is built from the current shell, so change batches go to its
                     // "main" window; a failure to start is returned as the command's error.
                     auto started = watch(ctx.watch, *project, docs_changed_sink(ctx.shell));
                     if (!started) return std::unexpected(started.error());
                     return Payload(nullptr);
                   }});
  table.push_back(
      {"unwatch_project", Sync, {}, [](const Args&, CommandContext& ctx) -> Result<Payload> {
         // Takes no arguments and answers null.
         unwatch(ctx.watch);
         return Payload(nullptr);
       }});
  table.push_back({"set_unsaved_changes",
                   Sync,
                   {{"unsaved", ArgType::Bool, false}},
                   [](const Args& args, CommandContext& ctx) -> Result<Payload> {
                     // Stores the flag in the shared update state. unsaved is required, so a
                     // missing value never reaches here.
                     ctx.update.unsaved = args.flag("unsaved");
                     return Payload(nullptr);
                   }});
  table.push_back({"save_export_html",
                   Async,
                   {{"fileName", ArgType::Text, false}, {"html", ArgType::Text, false}},
                   [](const Args& args, CommandContext& ctx) {
                     return export_html::save_html(ctx.shell, args.text("fileName"),
                                                   args.text("html"));
                   }});
  table.push_back({"print_export_html",
                   Async,
                   {{"title", ArgType::Text, false}, {"html", ArgType::Text, false}},
                   [](const Args& args, CommandContext& ctx) {
                     return export_html::open_print_window(ctx.shell, ctx.preview,
                                                           args.text("title"), args.text("html"));
                   }});
  table.push_back({"reveal_markdown_file",
                   Async,
                   {project_id, path},
                   on_project([](const Project& p, const Args& args) {
                     return shell::reveal_markdown_file(p, args.text("path"));
                   })});
  table.push_back({"open_markdown_file_externally",
                   Async,
                   {project_id, path},
                   on_project([](const Project& p, const Args& args) {
                     return shell::open_markdown_file_externally(p, args.text("path"));
                   })});
  // The dropped path may lie outside any project, so this command takes no projectId.
  table.push_back({"inspect_dropped_path", Async, {path}, [](const Args& args, CommandContext&) {
                     return shell::inspect_dropped_path(args.text("path"));
                   }});
  // The base of a draft comes as its text, so the hash is made in one place.
  table.push_back({"save_draft",
                   Async,
                   {project_id,
                    path,
                    {"content", ArgType::Text, false},
                    {"baseLastModified", ArgType::Text, true},
                    {"baseContent", ArgType::Text, true}},
                   on_project([](const Project& p, const Args& args, CommandContext& ctx) {
                     // The two base values go together as a pair of optionals, each nothing when
                     // missing or null.
                     return drafts::save_draft(
                         ctx.app.config_path, p, args.text("path"), args.text("content"),
                         {args.opt_text("baseLastModified"), args.opt_text("baseContent")});
                   })});
  table.push_back({"read_draft",
                   Async,
                   {project_id, path},
                   on_project([](const Project& p, const Args& args, CommandContext& ctx) {
                     return drafts::read_draft(ctx.app.config_path, p, args.text("path"));
                   })});
  table.push_back({"discard_draft",
                   Async,
                   {project_id, path},
                   on_project([](const Project& p, const Args& args, CommandContext& ctx) {
                     return drafts::discard_draft(ctx.app.config_path, p, args.text("path"));
                   })});
  table.push_back({"list_drafts",
                   Async,
                   {project_id},
                   on_project([](const Project& p, const Args&, CommandContext& ctx) {
                     return drafts::list_drafts(ctx.app.config_path, p);
                   })});
  table.push_back({"mark_document_read",
                   Async,
                   {project_id, path, {"content", ArgType::Text, false}},
                   on_project([](const Project& p, const Args& args, CommandContext& ctx) {
                     return last_read::mark_document_read(ctx.app.config_path, p,
                                                          args.text("path"), args.text("content"));
                   })});
  table.push_back({"read_last_read",
                   Async,
                   {project_id, path},
                   on_project([](const Project& p, const Args& args, CommandContext& ctx) {
                     return last_read::read_last_read(ctx.app.config_path, p, args.text("path"));
                   })});
  table.push_back({"read_stored_version",
                   Async,
                   {project_id, {"hash", ArgType::Text, false}},
                   on_project([](const Project& p, const Args& args, CommandContext& ctx) {
                     return last_read::read_stored_version(ctx.app.config_path, p,
                                                           args.text("hash"));
                   })});
  table.push_back({"list_changed_documents",
                   Async,
                   {project_id},
                   on_project([](const Project& p, const Args&, CommandContext& ctx) {
                     return last_read::list_changed_documents(ctx.app.config_path, p);
                   })});
  return table;
}

}  // namespace

// A missing key, a null value and a non-object argument set all give nullptr, so every accessor
// below treats null like absence.
const json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Args::text(std::string_view key) const {
  const json* v = find(key);
  // An absent value gives "". get<std::string> throws on a non-string, which run_command turns
  // into an internal error; checked keys never reach that point.
  return v ? v->get<std::string>() : std::string();
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
  const json* v = find(key);
  if (!v) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> Args::opt_bool(std::string_view key) const {
  const json* v = find(key);
  if (!v) return std::nullopt;
  return v->get<bool>();
}

// Absent or null becomes false.
bool Args::flag(std::string_view key) const { return opt_bool(key).value_or(false); }

std::optional<std::vector<std::string>> Args::opt_text_list(std::string_view key) const {
  const json* v = find(key);
  if (!v) return std::nullopt;
  return v->get<std::vector<std::string>>();
}

const json& Args::any(std::string_view key) const {
  // A static null is returned for absent keys, so the reference stays valid after the call.
  static const json null_value;
  const json* v = find(key);
  return v ? *v : null_value;
}

std::span<const Command> command_table() {
  // Built on first use. A function-local static is initialized once even when called from several
  // threads, and the vector never changes afterwards, so pointers from find_command stay valid.
  static const std::vector<Command> table = build_table();
  return table;
}

const Command* find_command(std::string_view name) {
  // Scans in table order and returns the first command with that name.
  for (const auto& command : command_table())
    if (command.name == name) return &command;
  return nullptr;
}

namespace {

std::optional<std::string> check_arg_specs(std::string_view name, const std::vector<ArgSpec>& specs,
                                           const json& args) {
  // Specs are checked in order and the first failure is returned, so a call with several bad keys
  // reports only the earliest spec.
  for (const auto& spec : specs) {
    const json* value = nullptr;
    if (args.is_object()) {
      auto it = args.find(spec.key);
      if (it != args.end()) value = &*it;
    }
    // A key that holds null counts as not given, like a missing one.
    const bool given = value && !value->is_null();
    if (!given) {
      // Optional specs and Any specs both accept absence.
      if (spec.optional || spec.type == ArgType::Any) continue;
      // A missing key gets the "missing required key" reason. A present null falls through to
      // type_mismatch: null for a Text spec gives "invalid type: null, expected a string".
      if (!value) {
        std::string reason = "command ";
        reason.append(name).append(" missing required key ").append(spec.key);
        return argument_failure(name, spec.key, reason);
      }
      return argument_failure(name, spec.key, type_mismatch(*value, spec.type));
    }
    if (auto reason = type_mismatch(*value, spec.type); !reason.empty())
      return argument_failure(name, spec.key, reason);
  }
  return std::nullopt;
}

// Arguments as JSON text into an object; null counts as none. The failure
// text when they are not JSON at all.
std::expected<json, std::string> parse_args(std::string_view name, std::string_view args_json) {
  // With exceptions off, bad text, including empty text, gives a discarded value instead of a
  // throw.
  json args = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded())
    return std::unexpected("invalid args for command `" + std::string(name) +
                           "`: the arguments are not valid JSON");
  // The text "null" becomes an empty object, so specs see missing keys. Other non-object values,
  // such as an array, pass through, and check_arg_specs finds no keys in them.
  if (args.is_null()) args = json::object();
  return args;
}

// JsonText is already serialized and goes out as is. A Payload is dumped, and an error becomes the
// JSON of its ApiError with Kind Error.
Reply reply_of(Result<CommandOutput> result) {
  if (result) {
    if (auto* text = std::get_if<JsonText>(&*result))
      return {Reply::Kind::Ok, std::move(text->text)};
    return {Reply::Kind::Ok, std::get<Payload>(*result).dump()};
  }
  return {Reply::Kind::Error, to_json(result.error()).dump()};
}

}  // namespace

std::optional<std::string> check_args(const Command& command, const json& args) {
  // Uses the command's own name and specs; upload commands call check_arg_specs directly, because
  // they are not Command values.
  return check_arg_specs(command.name, command.args, args);
}

Reply run_command(const Command& command, const json& args, CommandContext& ctx) {
  // run_command is callable outside dispatch, so it checks the arguments itself before running the
  // handler.
  if (auto failure = check_args(command, args))
    return {Reply::Kind::ArgumentError, std::move(*failure)};
  try {
    Args view(args);
    // Exceptions from the handler, including nlohmann type errors raised in Args accessors, become
    // internal ApiErrors instead of leaving the calling thread or worker.
    return reply_of(command.handler(view, ctx));
  } catch (const std::exception& e) {
    return {Reply::Kind::Error, to_json(ApiError::internal(e.what())).dump()};
  } catch (...) {
    return {Reply::Kind::Error, to_json(ApiError::internal("Internal error")).dump()};
  }
}

void dispatch(std::string_view name, std::string_view args_json, CommandContext& ctx,
              const std::function<void(std::function<void()>)>& spawn,
              std::function<void(Reply)> answer) {
  const Command* command = find_command(name);
  if (!command) {
    // Unknown names are answered at once, before the argument text is parsed.
    answer({Reply::Kind::UnknownCommand, "command " + std::string(name) + " not found"});
    return;
  }
  auto parsed = parse_args(name, args_json);
  if (!parsed) {
    answer({Reply::Kind::ArgumentError, std::move(parsed.error())});
    return;
  }
  json args = std::move(*parsed);
  // Arguments are checked before anything is queued, so a rejected call
  // never occupies a worker.
  if (auto failure = check_args(*command, args)) {
    answer({Reply::Kind::ArgumentError, std::move(*failure)});
    return;
  }
  if (command->kind == CommandKind::Sync) {
    // A Sync command is answered before dispatch returns, on the calling thread.
    answer(run_command(*command, args, ctx));
    return;
  }
  // The task holds command as a pointer into the static table and ctx by reference, so ctx has to
  // outlive every spawned task. args and answer are moved into the task.
  spawn([command, args = std::move(args), &ctx, answer = std::move(answer)] {
    answer(run_command(*command, args, ctx));
  });
}

std::span<const UploadCommand> upload_table() {
  // Only save_export_html takes an upload. Its html arrives as the body, so only fileName is
  // checked.
  static const std::vector<UploadCommand> table = {
      {"save_export_html",
       {{"fileName", ArgType::Text, false}},
       [](const Args& args, const platform::BodyReader& body,
          CommandContext& ctx) -> Result<CommandOutput> {
         return export_html::save_html_from(ctx.shell, args.text("fileName"), body);
       }},
  };
  return table;
}

void dispatch_upload(std::string_view name, std::string_view args_json, platform::BodyReader body,
                     CommandContext& ctx, const std::function<void(std::function<void()>)>& spawn,
                     std::function<void(Reply)> answer) {
  const auto table = upload_table();
  // Searches by name through the projection on UploadCommand::name.
  const auto found = std::ranges::find(table, name, &UploadCommand::name);
  if (found == table.end()) {
    answer({Reply::Kind::UnknownCommand, "command " + std::string(name) + " not found"});
    return;
  }
  const UploadCommand* command = &*found;
  auto parsed = parse_args(name, args_json);
  if (!parsed) {
    answer({Reply::Kind::ArgumentError, std::move(parsed.error())});
    return;
  }
  if (auto failure = check_arg_specs(command->name, command->args, *parsed)) {
    answer({Reply::Kind::ArgumentError, std::move(*failure)});
    return;
  }
  // Uploads are always spawned. The body reader moves into the task, so it lives as long as the
  // handler needs it.
  spawn([command, args = std::move(*parsed), body = std::move(body), &ctx,
         answer = std::move(answer)] {
    Reply reply;
    // The try sits inside the task, because here the handler is called directly instead of through
    // run_command.
    try {
      reply = reply_of(command->handler(Args(args), body, ctx));
    } catch (const std::exception& e) {
      reply = {Reply::Kind::Error, to_json(ApiError::internal(e.what())).dump()};
    } catch (...) {
      reply = {Reply::Kind::Error, to_json(ApiError::internal("Internal error")).dump()};
    }
    answer(std::move(reply));
  });
}

}  // namespace scrivlet
