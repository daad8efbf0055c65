#pragma once
// Which coding project the user works in: the repository around the document
// of the focused window, else a known project or a folder an editor opened
// recently whose name the window title shows. Main thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "packs/project_store.h"

namespace talvenor {

class ProjectDetection {
 public:
  // Where the editors keep their lists and where the upward walk stops.
  struct Places {
    std::filesystem::path home;
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME
    static Places ofUser();            // from the environment
  };

  static constexpr double kRecentFoldersSeconds = 60;
  static constexpr int kRootWalkLimit = 16;

  ProjectDetection(MonotonicClock& clock, Places places);

  // `documentPath` is the file of the focused window, when it tells one; a
  // folder the title shows comes next, then the title's names.
  std::optional<std::filesystem::path> detectCurrentProject(const std::optional<std::string>& documentPath,
                                                            const std::optional<std::string>& windowTitle,
                                                            const std::vector<CodingProject>& projects);
  // The folders the code editors opened recently (kept for a minute).
  const std::vector<std::filesystem::path>& recentEditorFolders();
  std::optional<std::filesystem::path> repositoryRoot(std::string_view path) const {
    return repositoryRoot(path, places_.home);
  }

  // The folder holding ".git" (folder or file) at or above the path, looking
  // at most 16 places and never above the home folder.
  static std::optional<std::filesystem::path> repositoryRoot(std::string_view path,
                                                             const std::filesystem::path& home);
  // The title cut at dashes, "|" and ":", each part trimmed of blanks.
  static std::vector<std::string> titleParts(std::string_view title);
  // The path of a "file:///" URL, percent escapes decoded and standardized.
  static std::optional<std::filesystem::path> pathOfFileURL(std::string_view url);
  // The path of a document location a window tells over accessibility: a
  // file URL or an absolute path; none for any other scheme.
  static std::optional<std::filesystem::path> documentPathOf(std::string_view location);
  // The absolute paths a window title shows, "~" standing for the home
  // folder: in parentheses ("notes.txt (~/dev/app) - gedit") or as a part
  // between spaced separators ("notes.txt - /srv/app - Geany",
  // "me@host: ~/dev/app"). In title order, each once.
  static std::vector<std::filesystem::path> pathsInTitle(std::string_view title, const std::filesystem::path& home);
  // Every quoted file URL of a VS Code-style "storage.json", in text order.
  static std::vector<std::filesystem::path> foldersInStorage(std::string_view text);
  // The project paths of a JetBrains "recentProjects.xml".
  static std::vector<std::filesystem::path> foldersInJetBrainsList(std::string_view text,
                                                                   const std::filesystem::path& home);
  // The editors' files, in the order their folders are offered.
  std::vector<std::filesystem::path> storageFiles() const;
  std::vector<std::filesystem::path> jetBrainsFiles() const;

 private:
  MonotonicClock& clock_;
  Places places_;
  std::optional<MonoTime> recentAt_;
  std::vector<std::filesystem::path> recent_;
};

}  // namespace talvenor
