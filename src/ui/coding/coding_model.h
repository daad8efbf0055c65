#pragma once
// The rules of the coding page and the project sheet, without a window:
// how a project's folder is shown, which folder "Add folder …" adds, the
// English-prompt switches, and the sheet's working copies of a project's own
// dictionary and snippets.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/types/vocabulary.h"
#include "packs/project_store.h"

namespace talvenor {

// The path with a leading home folder written "~"; only a whole leading
// folder counts ("/home/meow/x" stays whole for the home "/home/me").
std::string shortenedHome(const std::string& path, const std::string& home);
// The folder "Add folder …" registers for a chosen one: the repository's top
// folder when the chosen one lies in a repository, else the chosen folder.
std::filesystem::path projectFolderToAdd(const std::filesystem::path& chosen, const std::filesystem::path& home);
// "1234 terms" once the project was scanned; none before.
std::optional<std::string> projectTermsText(const CodingProject& project);
// The stored English-prompt set with one kind ("editor", "terminal") switched.
std::set<std::string> withPromptKind(std::set<std::string> prompts, const std::string& kind, bool on);

// The project sheet: edits copies, stores them only on `save`. Entries come
// from the dictionary and snippet editors and are saved into the copies as
// the main lists save them.
class ProjectSheetModel {
 public:
  ProjectSheetModel(ProjectStore& store, CodingProject project);

  const CodingProject& project() const { return project_; }
  const std::vector<DictionaryEntry>& dictionary() const { return dictionary_; }
  const std::vector<Snippet>& snippets() const { return snippets_; }

  // In place, or merged into the entry with the same term.
  void saveEntry(const DictionaryEntry& entry);
  // In place (others with its trigger dropped), or over the text of the
  // snippet with the same trigger.
  void saveSnippet(const Snippet& snippet);
  void removeEntry(const Uuid& id);
  void removeSnippet(const Uuid& id);
  // Writes both lists, also when nothing changed.
  void save();

 private:
  ProjectStore& store_;
  CodingProject project_;
  std::vector<DictionaryEntry> dictionary_;
  std::vector<Snippet> snippets_;
};

}  // namespace talvenor
