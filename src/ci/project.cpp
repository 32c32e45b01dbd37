#include "ci/project.hpp"

#include "git/queries.hpp"
#include "platform/path.hpp"
#include "tree/tree.hpp"

namespace velkran::ci {

namespace fs = std::filesystem;

Result<fs::path> resolve_project_dir(const fs::path& root, const std::optional<std::string>& submodule) {
  if (!submodule) return root;
  std::string_view name = *submodule;
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);

  tree::SubmoduleTree tree = tree::build(root);
  for (const tree::SubmoduleNode& node : tree.nodes) {
    if (node.rel_path == name || node.path == name) return node.dir;
  }
  fs::path candidate = root / platform::to_path(name);
  std::error_code ec;
  if (fs::exists(candidate / ".git", ec)) return candidate;
  return fail("Submodule '{}' not found", name);
}

Result<std::optional<gitlab::Pipeline>> latest_pipeline_for_head(const gitlab::GitLabClient& client,
                                                                 const fs::path& dir) {
  TRY_ASSIGN(auto head, git::resolve_ref(dir, "HEAD"));
  TRY_ASSIGN(auto pipelines, gitlab::list_pipelines(client, std::nullopt, head, 1));
  if (pipelines.empty()) return std::nullopt;
  return std::move(pipelines.front());
}

}  // namespace velkran::ci
