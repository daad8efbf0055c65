#pragma once
// The access rows: microphone, accessibility, reading keys, typing into
// other windows, the dictation key's watch and the repair buttons. Shown by
// the welcome window (free-standing) and the Permissions page (in the form);
// the rights are read afresh every second while the section is on screen.
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ui/kit/ui_context.h"
#include "ui/onboarding/onboarding_model.h"
#include "ui/onboarding/section_parts.h"

class QLabel;

namespace talvenor {

class AdaptiveGroup;

class PermissionsSection final : public QWidget {
 public:
  // `titled` false leaves out the group's header (a page titled so already).
  PermissionsSection(UiContext& context, bool inForm, bool titled = true, QWidget* parent = nullptr);
  ~PermissionsSection() override;

  // Shows the last answer at once and asks for a new one, which follows
  // from the probe thread (the microphone's from the reader's thread). A
  // session bus, display or sound server that is slow to answer never holds
  // the window.
  void refresh();
  // The reading every second while shown, one at a time; the rows show the
  // last answer meanwhile.
  void tick();
  const PermissionsContent& content() const { return content_; }
  // How the session is told; tests set another one.
  void setSession(SessionKind session);
  // Ends the program after "Restart Talvenor" started the new one.
  void setTerminate(std::function<void()> terminate) { terminate_ = std::move(terminate); }

  // For tests: the row of a right by id ("microphone", …, "dictationKey").
  QWidget* row(const std::string& id) const;
  QPushButton* button(const std::string& id) const;
  QPushButton* repairButton() const { return repair_; }
  QPushButton* restartButton() const { return restart_; }
  QWidget* repairBlock() const { return repairBlock_; }
  const MicrophoneReader& microphoneReader() const { return microphone_; }

  struct RowWidgets;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void apply(PermissionFix fix);
  void render();
  // `again`: an answer still out predates what changed, so one more follows.
  void askRights(bool again);

  UiContext& context_;
  bool inForm_;
  bool motion_ = false;  // symbols swap with a transition
  SessionKind session_;
  PermissionFacts facts_;
  MicrophoneCheck micCheck_ = MicrophoneCheck::none;
  PermissionsContent content_;
  std::vector<std::unique_ptr<RowWidgets>> rows_;
  QWidget* repairBlock_ = nullptr;
  QLabel* repairText_ = nullptr;
  QPushButton* repair_ = nullptr;
  QPushButton* restart_ = nullptr;
  std::function<void()> terminate_;
  ProbedRights rights_;
  bool rightsAsking_ = false;
  bool rightsAgain_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int observer_ = -1;
  SecondTicker ticker_;
  MicrophoneReader microphone_;
};

}  // namespace talvenor
