#include "ui/coding/coding_model.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/base/localization.h"
#include "packs/project_detection.h"
#include "text/text.h"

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

std::string trimmedHorizontally(std::string_view text) {
  return std::string(text::trimmedWhere(text, [](char32_t c) { return u_isblank(static_cast<UChar32>(c)) != 0; }));
}

std::vector<std::string> aliasList(std::string_view text) {
  std::vector<std::string> aliases;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    std::string piece = trimmedHorizontally(text.substr(start, end - start));
    if (!piece.empty()) aliases.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return aliases;
}

ProjectSheetModel::ProjectSheetModel(ProjectStore& store, CodingProject project)
    : store_(store), project_(std::move(project)) {
  const std::string id = project_.id();
  if (auto it = store_.dictionaries().find(id); it != store_.dictionaries().end()) dictionary_ = it->second;
  if (auto it = store_.snippetLists().find(id); it != store_.snippetLists().end()) snippets_ = it->second;
}

bool ProjectSheetModel::addEntry(const std::string& term, const std::string& aliases) {
  std::string trimmedTerm = trimmedHorizontally(term);
  if (trimmedTerm.empty()) return false;
  DictionaryEntry entry;
  entry.term = std::move(trimmedTerm);
  entry.aliases = aliasList(aliases);
  dictionary_.push_back(std::move(entry));
  return true;
}

bool ProjectSheetModel::addSnippet(const std::string& trigger, const std::string& expansion) {
  std::string trimmedTrigger = trimmedHorizontally(trigger);
  if (trimmedTrigger.empty() || expansion.empty()) return false;
  Snippet snippet;
  snippet.trigger = std::move(trimmedTrigger);
  snippet.expansion = expansion;
  snippets_.push_back(std::move(snippet));
  return true;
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
