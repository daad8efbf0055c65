#pragma once
// The page of the section "packs": professional secrecy, remote-desktop
// clients, one block per package and the word-list updates. Every control
// writes the pack manager (or the history, or the application categories);
// the page keeps nothing but what is on screen.
#include <QPointer>
#include <set>
#include <string>
#include <vector>

#include "ui/kit/settings_page.h"
#include "ui/kit/ui_context.h"

class QVBoxLayout;

namespace talvenor {

class PersonalizationStore;

class PacksPage final : public SettingsPage {
 public:
  // What the page reads besides the context: the settings store (the
  // application categories) and the style catalogue's remote clients; from
  // the context's state unless given.
  struct Sources {
    PersonalizationStore* store = nullptr;
    std::vector<std::string> remoteClients;
  };
  explicit PacksPage(UiContext& context, QWidget* parent = nullptr);
  PacksPage(UiContext& context, Sources sources, QWidget* parent = nullptr);
  ~PacksPage() override;

  // Builds the blocks again from the current state (also done on every
  // change of the pack manager, the history or the categories).
  void rebuild();

 private:
  void scheduleRebuild();
  void buildSecrecy(bool full);
  void buildRemote();
  void buildPackage(const std::string& package);
  void buildUpdates();
  void setPackageOn(const std::string& package, bool on);
  void confirmSecrecyOff();
  void confirmDeleteHistory();
  void addPracticeApp(const std::string& package);

  UiContext& context_;
  Sources sources_;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  bool rebuildPending_ = false;
  int packObserver_ = 0;
  int historyObserver_ = 0;
  int storeObserver_ = 0;
  std::set<std::string> switching_;  // areas whose packs are being switched
};

}  // namespace talvenor
