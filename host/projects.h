// The project registry: one JSON file, read anew by every operation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"

namespace scrivlet {

struct Project {
  std::string id;
  std::string name;
  std::string folder_path;
  bool enabled = true;
  std::vector<std::string> excluded_markdown_folders;
  std::string created_at;
  std::string updated_at;

  bool operator==(const Project&) const = default;
};

/// The members in their written order.
nlohmann::ordered_json to_json(const Project& p);

struct Registry {
  std::vector<Project> projects;
  /// Other top-level members, carried through unchanged.
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();
};

struct ProjectChanges {
  std::optional<std::string> name;
  std::optional<std::string> folder_path;
  std::optional<std::vector<std::string>> excluded_markdown_folders;
  std::optional<bool> enabled;
};

namespace projects {

/// The registry file: $SCRIVLET_PROJECTS_CONFIG when set and not blank,
/// else "projects.json" in the application data directory.
std::filesystem::path config_path(const std::filesystem::path& app_data_dir);

Result<Registry> read_registry(const std::filesystem::path& path);
Result<void> save(const std::filesystem::path& path, Registry registry);

Result<Project> create_project(const std::filesystem::path& path, const nlohmann::json& input);
Result<Project> update_project(const std::filesystem::path& path, const std::string& id,
                               const nlohmann::json& input);
Result<Project> delete_project(const std::filesystem::path& path, const std::string& id);
Result<Project> resolve_project(const std::filesystem::path& path,
                                const std::optional<std::string>& id);

struct CurrentProject {
  std::string id;
  std::string folder_path;
};
Result<ProjectChanges> validate_project_input(const nlohmann::json& input,
                                              const std::optional<CurrentProject>& current,
                                              const std::vector<Project>& all);

Project normalize_project(Project p);
Project finalize_for_write(Project p);
std::vector<std::string> normalize_excluded_folders(std::vector<std::string> folders);
/// The one coercion for incoming values that should be text.
std::string js_string(const nlohmann::json* value);

/// UTC now, RFC 3339 with three fractional digits and "Z".
std::string now_timestamp();
std::string new_uuid_v4();

}  // namespace projects
}  // namespace scrivlet
