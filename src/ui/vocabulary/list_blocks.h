#pragma once
// The blocks the dictionary and snippets pages are made of, and that the
// project sheet and the data page reuse: the one-row page header, the bar
// under a list, the empty-list view, and the file roads of an export and an
// import with their alerts.
#include <QLabel>
#include <QToolButton>
#include <vector>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "corrections/file_dialogs.h"
#include "corrections/transfer_files.h"
#include "ui/kit/main_section.h"

class QHBoxLayout;
class QPushButton;

namespace talvenor {

class FilePanels;

// Shows an alert and returns at once; tests record instead.
using ShowAlert = std::function<void(const std::string& title, const std::string& message)>;
// A warning modal to `parent`'s window and gone with `parent`: the title as
// its message, the message as its detail.
ShowAlert messageBoxAlert(QWidget* parent);

// The export and import roads over the kit's panels and an alert; the
// panels belong to `over`.
FileDialogs panelDialogs(FilePanels& panels, QWidget* over, ShowAlert alert);
// Asks where to save under `proposedName` and writes `bytes` there whole
// (atomically: a failed write leaves an older file as it was and is shown).
// `done` hears true only when the file was written, so callers confirm
// nothing else.
void saveWithPanel(FilePanels& panels, QWidget* over, const ShowAlert& alert, std::string bytes,
                   const std::string& proposedName, TransferFormats::FileFormat format,
                   std::function<void(bool)> done = {});
// The "Import failed" alert with the error's description.
void showImportError(const ShowAlert& alert, const TransferFormats::ImportError& error);

// Section tile (36), title and subtitle, an optional help button, then the
// page's own controls at the right.
class CompactHeader final : public QWidget {
 public:
  CompactHeader(MainSection section, std::optional<std::string> help, QWidget* parent = nullptr);
  // Adds a control at the right end (left to right in the order added).
  void addTrailing(QWidget* widget);
  QLabel* title() const { return title_; }
  QLabel* subtitle() const { return subtitle_; }
  QWidget* helpButton() const { return help_; }

  // Below this width the trailing tool buttons show their symbol alone (their
  // name stays as tooltip and accessible name), so that the description keeps
  // to two lines in the smallest window.
  static constexpr int kNarrowWidth = 700;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* help_ = nullptr;
  QHBoxLayout* row_;
  std::vector<QToolButton*> trailingButtons_;
};

// The bar under a list: add, remove, and the count at the right.
class ListFooter final : public QWidget {
 public:
  explicit ListFooter(QWidget* parent = nullptr);
  std::function<void()> onAdd;
  // Given only while something can be removed; without it the button is disabled.
  void setOnRemove(std::function<void()> onRemove);
  // A count of 0 shows no text; else `label` (which already holds the number).
  void setCount(long long count, const std::string& label);
  QToolButton* addButton() const { return add_; }
  QToolButton* removeButton() const { return remove_; }
  QLabel* countLabel() const { return count_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QToolButton* add_;
  QToolButton* remove_;
  QLabel* count_;
  std::function<void()> onRemove_;
};

// What a list shows while it has no rows: a symbol, a title, a description
// and an optional button.
class EmptyListView final : public QWidget {
 public:
  explicit EmptyListView(QWidget* parent = nullptr);
  void show(const std::string& symbol, const std::string& title, const std::string& description,
            const std::string& buttonText = {});
  QLabel* titleLabel() const { return title_; }
  QLabel* descriptionLabel() const { return description_; }
  QPushButton* button() const { return button_; }
  std::function<void()> onButton;

 private:
  QLabel* icon_;
  QLabel* title_;
  QLabel* description_;
  QPushButton* button_;
};

// The "Import and export" menu button: "Import …", then one export entry per format.
class TransferMenuButton final : public QToolButton {
 public:
  explicit TransferMenuButton(QWidget* parent = nullptr);
  std::function<void()> onImport;
  std::function<void(TransferFormats::FileFormat)> onExport;
  void setExportEnabled(bool enabled);
  QAction* importAction() const { return import_; }
  QAction* exportAction(TransferFormats::FileFormat format) const;

 private:
  QAction* import_;
  std::vector<QAction*> exports_;
};


}  // namespace talvenor
