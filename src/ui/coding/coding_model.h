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

// The project sheet: edits copies, stores them only on `save`.
class ProjectSheetModel {
 public:
  ProjectSheetModel(ProjectStore& store, CodingProject project);

  const CodingProject& project() const { return project_; }
  const std::vector<DictionaryEntry>& dictionary() const { return dictionary_; }
  const std::vector<Snippet>& snippets() const { return snippets_; }

  // False (and nothing added) for a term that is empty once trimmed.
  bool addEntry(const std::string& term, const std::string& aliases);
  // False for a trigger that is empty once trimmed, or an empty text.
  bool addSnippet(const std::string& trigger, const std::string& expansion);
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

// Spaces of every kind and tabs removed at both ends; line breaks stay.
std::string trimmedHorizontally(std::string_view text);
// Split at commas, each piece trimmed, empty ones dropped.
std::vector<std::string> aliasList(std::string_view text);

}  // namespace talvenor
