#pragma once
// Sections shown both on a page of the main window (inForm true: a group of
// the grouped form with a header) and in a free-standing window such as the
// welcome window (inForm false: a titled group box).
#include <QFrame>
#include <QGroupBox>
#include <QString>
#include <QWidget>

#include "ui/kit/settings_page.h"

class QVBoxLayout;

namespace talvenor {

class AdaptiveGroup final : public QWidget {
 public:
  AdaptiveGroup(bool inForm, const QString& title, QWidget* parent = nullptr);
  // A label widget (a HelpLabel) instead of a plain title.
  AdaptiveGroup(bool inForm, QWidget* label, QWidget* parent = nullptr);

  bool inForm() const { return inForm_; }
  // A row of the group: full width in both forms.
  QWidget* addRow(QWidget* row);
  // A labelled control: label left, control right.
  QWidget* addRow(const QString& label, QWidget* control);

  // The form group (inForm) or the box (otherwise); the other is null.
  SettingsGroup* group() const { return group_; }
  QGroupBox* box() const { return box_; }

 private:
  bool inForm_;
  SettingsGroup* group_ = nullptr;
  QGroupBox* box_ = nullptr;
  QVBoxLayout* boxLayout_ = nullptr;
};

// A thin line between parts of a free-standing group; nothing in a form, whose
// rows are separated already.
class AdaptiveDivider final : public QFrame {
 public:
  explicit AdaptiveDivider(bool inForm, QWidget* parent = nullptr);
};

}  // namespace talvenor
