#pragma once
// The guide window: the practice tours and the chapters in a sidebar, the
// selected tour or chapter beside it. One window per process, opened through
// HelpWindowController::show.
#include <QObject>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "help/help_library.h"

class QLabel;
class QListWidget;
class QSplitter;

namespace talvenor {

class AppState;
class PackManager;
class SettingsFile;

// The selected tour or chapter, shared by every showing of the window.
class HelpNavigation final : public QObject {
  Q_OBJECT
 public:
  const std::optional<std::string>& selection() const { return selection_; }
  // Assigning the value it already holds notifies nobody.
  void setSelection(std::optional<std::string> selection);

 signals:
  void selectionChanged();

 private:
  std::optional<std::string> selection_ = std::string("tour");
};

class HelpWindow final : public QWidget {
  Q_OBJECT
 public:
  HelpWindow(std::shared_ptr<const HelpLibrary> library, HelpNavigation& navigation, AppState* state,
             PackManager* packs, std::filesystem::path imagesFolder, QWidget* parent = nullptr);
  ~HelpWindow() override;

  const std::shared_ptr<const HelpLibrary>& library() const { return library_; }
  // Shows another library (the dictation key or the language changed); the
  // selection stays.
  void setLibrary(std::shared_ptr<const HelpLibrary> library);

  // The tours the sidebar lists: those without a package and those whose
  // package is on.
  std::vector<const HelpTour*> visibleTours() const;
  // The summary's open-guide action for a tour.
  void openGuide(const TourContent& tour);

  QListWidget* sidebar() const { return sidebar_; }
  // The sidebar's inner margin around its rows, in pixels.
  static constexpr int kSidebarInset = 8;
  QWidget* detail() const { return detail_; }

 signals:
  // Closed or otherwise hidden: the moment its frame is kept.
  void hidden();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuildSidebar();
  void showSelection();
  void syncSidebar();

  std::shared_ptr<const HelpLibrary> library_;
  HelpNavigation& navigation_;
  AppState* state_;
  PackManager* packs_;
  std::filesystem::path imagesFolder_;
  int packObserver_ = 0;
  bool syncing_ = false;

  QSplitter* splitter_;
  QListWidget* sidebar_;
  QWidget* detail_ = nullptr;
};

class HelpWindowController {
 public:
  static HelpWindowController& shared();

  // Set at launch: the program's state (none: no window can be made), the
  // packages, and the settings whose dictation key the guide names.
  void setState(AppState* state);
  void setPacks(PackManager* packs) { packs_ = packs; }
  void setSettings(SettingsFile* settings) { settings_ = settings; }

  // The settings key the window's frame is kept under.
  static constexpr const char* kFrameKey = "TalvenorHelp";

  // Opens the one guide window at a tour or chapter. Without one it opens at
  // the chapter last read, else at the guide's first chapter: the practice
  // is only ever opened by name.
  // A new window is centred at its first size, then takes the kept frame.
  void show(std::optional<std::string> id = std::nullopt);
  HelpWindow* window() const { return window_.get(); }
  HelpNavigation& navigation() { return navigation_; }
  // Closes and drops the window (at the end of the process, and for tests).
  void reset();

  // Where the guide's pictures are.
  static std::filesystem::path imagesFolder();

 private:
  void refreshLibrary();
  void saveFrame();

  AppState* state_ = nullptr;
  PackManager* packs_ = nullptr;
  SettingsFile* settings_ = nullptr;
  int storeObserver_ = 0;
  HelpNavigation navigation_;
  std::unique_ptr<HelpWindow> window_;
};

// The program's answer to the settings pages' context-help buttons: the
// texts of the guide's context help in the interface language, and a link
// that opens the guide at the item's chapter.
void installGuideContextHelp();

}  // namespace talvenor
