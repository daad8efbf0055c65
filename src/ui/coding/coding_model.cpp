#include "ui/coding/coding_model.h"

#include <algorithm>

#include "core/base/localization.h"
#include "packs/project_detection.h"
#include "ui/vocabulary/list_sections.h"

namespace talvenor {

std::string shortenedHome(const std::string& path, const std::string& home) {
  std::string base = home;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty() || base == "/") return path;
  if (path.compare(0, base.size(), base) != 0) return path;
  if (path.size() == base.size()) return "~";
  if (path[base.size()] != '/') return path;
  return "~" + path.substr(base.size());
}

std::filesystem::path projectFolderToAdd(const std::filesystem::path& chosen, const std::filesystem::path& home) {
  const std::string path = ProjectStore::standardizedPath(chosen);
  if (auto root = ProjectDetection::repositoryRoot(path, home)) return *root;
  return path;
}

std::optional<std::string> projectTermsText(const CodingProject& project) {
  if (!project.lastScan) return std::nullopt;
  return localizedFormat("%lld terms", {std::to_string(project.terms)});
}

std::set<std::string> withPromptKind(std::set<std::string> prompts, const std::string& kind, bool on) {
  if (on) {
    prompts.insert(kind);
  } else {
    prompts.erase(kind);
  }
  return prompts;
}

ProjectSheetModel::ProjectSheetModel(ProjectStore& store, CodingProject project)
    : store_(store), project_(std::move(project)) {
  const std::string id = project_.id();
  if (auto it = store_.dictionaries().find(id); it != store_.dictionaries().end()) dictionary_ = it->second;
  if (auto it = store_.snippetLists().find(id); it != store_.snippetLists().end()) snippets_ = it->second;
}

void ProjectSheetModel::saveEntry(const DictionaryEntry& entry) {
  dictionary_ = dictionaryWithSaved(std::move(dictionary_), entry);
}

void ProjectSheetModel::saveSnippet(const Snippet& snippet) {
  snippets_ = snippetsWithSaved(std::move(snippets_), snippet);
}

void ProjectSheetModel::removeEntry(const Uuid& id) {
  std::erase_if(dictionary_, [&](const DictionaryEntry& e) { return e.id == id; });
}

void ProjectSheetModel::removeSnippet(const Uuid& id) {
  std::erase_if(snippets_, [&](const Snippet& s) { return s.id == id; });
}

void ProjectSheetModel::save() {
  const std::string id = project_.id();
  store_.setDictionary(dictionary_, id);
  store_.setSnippets(snippets_, id);
}

}  // namespace talvenor
