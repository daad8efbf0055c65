#pragma once
// The sheet that previews an import before anything changes: merge or
// replace, and how many items each would add, update, leave and remove.
// PendingImport is what a page keeps while the sheet is open;
// ImportPreviewModel holds the sheet's rules, ImportPreview draws them.
#include <QDialog>
#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/types/uuid.h"
#include "corrections/import_plan.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace talvenor {

template <class Item>
struct PendingImport {
  Uuid id = Uuid::random();
  std::vector<Item> imported;
  // The plan against the list as stored when it is asked (false: merge).
  std::function<TransferFormats::ImportPlan<Item>(bool replace)> plan;
};

// The counts of one plan, whatever its item type.
struct ImportCounts {
  std::int64_t added = 0;
  std::int64_t updated = 0;
  std::int64_t unchanged = 0;
  std::int64_t removed = 0;
  bool hasChanges = false;
};

template <class Item>
ImportCounts countsOf(const TransferFormats::ImportPlan<Item>& plan) {
  return {static_cast<std::int64_t>(plan.added.size()), static_cast<std::int64_t>(plan.updated.size()),
          plan.unchanged, plan.removed, plan.hasChanges()};
}

class ImportPreviewModel {
 public:
  // `counts` computes the plan of a mode against the current list; `apply`
  // stores the plan of a mode; `forget` drops plans kept from before.
  ImportPreviewModel(std::function<ImportCounts(bool replace)> counts, std::function<void(bool replace)> apply,
                     std::function<void()> forget = {});

  // Each mode's plan is computed once and kept until the list changes
  // (`listChanged`): a long list costs one plan per mode, not one per
  // question the sheet asks.
  template <class Item>
  static ImportPreviewModel of(const PendingImport<Item>& pending,
                               std::function<void(const TransferFormats::ImportPlan<Item>&)> onApply) {
    using Plan = TransferFormats::ImportPlan<Item>;
    auto plans = std::make_shared<std::array<std::optional<Plan>, 2>>();
    auto plan = [plans, make = pending.plan](bool replace) -> const Plan& {
      auto& kept = (*plans)[replace ? 1 : 0];
      if (!kept) kept = make(replace);
      return *kept;
    };
    return ImportPreviewModel([plan](bool replace) { return countsOf(plan(replace)); },
                              [plan, onApply](bool replace) { onApply(plan(replace)); },
                              [plans] { *plans = {}; });
  }

  bool replace() const { return replace_; }
  void setReplace(bool replace) { replace_ = replace; }
  ImportCounts counts() const { return counts_(replace_); }
  // The stored list changed while the sheet was open: plans are made anew.
  void listChanged() {
    if (forget_) forget_();
  }
  bool showsRemoved() const { return replace_; }
  bool showsWarning() const { return replace_ && counts().removed > 0; }
  bool canImport() const { return counts().hasChanges; }
  // Applies the plan of the chosen mode; false (nothing done) without changes.
  bool import();

 private:
  std::function<ImportCounts(bool)> counts_;
  std::function<void(bool)> apply_;
  std::function<void()> forget_;
  bool replace_ = false;
};

class ImportPreview final : public QDialog {
 public:
  ImportPreview(ImportPreviewModel model, QWidget* parent = nullptr);

  ImportPreviewModel& model() { return model_; }
  QRadioButton* mergeChoice() const { return merge_; }
  QRadioButton* replaceChoice() const { return replace_; }
  // The number shown in a row: 0 New, 1 Updated, 2 Unchanged, 3 Removed.
  QLabel* countLabel(int row) const { return counts_[row]; }
  bool rowShown(int row) const;
  QLabel* warning() const { return warning_; }
  QPushButton* importButton() const { return import_; }
  QPushButton* cancelButton() const { return cancel_; }
  // Draws the counts again.
  void refresh();
  // The list changed while the sheet was open: counted anew and drawn.
  void listChanged() {
    model_.listChanged();
    refresh();
  }

 private:
  ImportPreviewModel model_;
  QRadioButton* merge_;
  QRadioButton* replace_;
  std::vector<QLabel*> counts_;
  std::vector<std::vector<QWidget*>> rows_;
  QLabel* warning_;
  QPushButton* import_;
  QPushButton* cancel_;
};

}  // namespace talvenor
