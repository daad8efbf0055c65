#pragma once
// The rules of the dictionary and snippets pages, without a window: which
// rows show in which order, what the sheets open with, and how saving,
// deleting, importing and exporting change the stored lists. The pages
// draw these and forward input to them.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/personalization_store.h"
#include "core/types/uuid.h"
#include "core/types/vocabulary.h"
#include "corrections/transfer_files.h"
#include "ui/vocabulary/import_preview.h"
#include "ui/vocabulary/list_blocks.h"

namespace talvenor {

class Clipboard;
class FilePanels;
class MainQueue;

// What the pages' file and copy actions go through; any may be absent.
struct ListTools {
  FilePanels* panels = nullptr;
  // The page the file dialogs belong to; they go with it.
  QWidget* over = nullptr;
  ShowAlert alert;
  Clipboard* clipboard = nullptr;
  // Where a picked file is read and parsed: on a thread of its own, the
  // result coming back through this queue; without one, on the caller's
  // thread at once.
  MainQueue* queue = nullptr;
};

// View state and rows shared by both pages.
class ListSection {
 public:
  virtual ~ListSection();

  virtual std::size_t storedCount() const = 0;
  virtual Uuid idAt(std::size_t stored) const = 0;
  // The sortable first column (term, trigger) and the second.
  virtual std::string keyText(std::size_t stored) const = 0;
  virtual std::string detailText(std::size_t stored) const = 0;

  // The rows shown, as positions in the stored list, in their sorted order.
  const std::vector<std::size_t>& visibleRows() const { return visible_; }

  const std::string& search() const { return search_; }
  void setSearch(std::string search);
  bool ascending() const { return ascending_; }
  void setAscending(bool ascending);

  // Ids; one that is no longer stored matches no row.
  const std::set<Uuid>& selection() const { return selection_; }
  void setSelection(std::set<Uuid> selection);

  // Removes the stored items with these ids in one change, then deselects them.
  virtual void remove(const std::set<Uuid>& ids) = 0;

  enum class Empty { none, noItems, noResults };
  Empty emptyState() const;
  // "12 terms": the number of all stored items, whatever the search.
  virtual std::string countLabel() const = 0;
  bool canExport() const { return storedCount() > 0; }

  // The rows (their set, order or contents) changed.
  std::function<void()> onRowsChanged;
  std::function<void()> onSelectionChanged;
  // A sheet opened or closed.
  std::function<void()> onSheetChanged;
  std::function<void(const std::string&)> onToast;

  // A picked file is being read; a second import waits for it.
  bool importing() const { return importing_; }
  // Until the reading thread has finished (its result still goes through
  // the queue).
  void waitForImport();

 protected:
  // Runs `work` away from the window's thread when `queue` is given and
  // the closure it returns back on it; both at once here without a queue.
  void runImport(MainQueue* queue, std::function<std::function<void()>()> work);
  // The stored list changed: its search texts and sort keys are made anew.
  void listChanged();
  virtual std::string searchableText(std::size_t stored) const = 0;
  void deselect(const std::set<Uuid>& ids);
  void toast(const std::string& message) {
    if (onToast) onToast(message);
  }
  void sheetChanged() {
    if (onSheetChanged) onSheetChanged();
  }

 private:
  void refilter();

  std::string search_;
  bool ascending_ = true;
  std::set<Uuid> selection_;
  std::vector<std::string> folded_;
  std::vector<std::string> sortKeys_;
  std::vector<std::size_t> visible_;
  std::thread importThread_;
  bool importing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DictionarySection final : public ListSection {
 public:
  DictionarySection(PersonalizationStore& store, ListTools tools);
  ~DictionarySection() override;

  const std::vector<DictionaryEntry>& entries() const { return store_.dictionary(); }
  std::size_t storedCount() const override { return entries().size(); }
  Uuid idAt(std::size_t stored) const override { return entries()[stored].id; }
  std::string keyText(std::size_t stored) const override { return entries()[stored].term; }
  std::string detailText(std::size_t stored) const override;
  std::string countLabel() const override;

  const std::optional<DictionaryEntry>& editing() const { return editing_; }
  void addTerm();
  void editFirst(const std::set<Uuid>& ids);
  void closeEditor();
  // Stores what the editor returned: in place, or merged into the entry
  // that has its term; selects the stored entry.
  void save(const DictionaryEntry& entry);
  void remove(const std::set<Uuid>& ids) override;

  const std::optional<PendingImport<DictionaryEntry>>& pendingImport() const { return pending_; }
  // Asks for a file; a readable one opens the preview, any failure is shown.
  void startImport();
  // Reads and parses a chosen file into the import preview.
  void importFrom(const std::filesystem::path& chosen);
  void applyImport(const TransferFormats::ImportPlan<DictionaryEntry>& plan);
  void closeImport();
  // All stored entries in the format; true when written.
  // `done` hears true once the file is written.
  void exportAs(TransferFormats::FileFormat format, std::function<void(bool)> done = {});

 protected:
  std::string searchableText(std::size_t stored) const override;

 private:
  PersonalizationStore& store_;
  ListTools tools_;
  int observer_;
  std::optional<DictionaryEntry> editing_;
  std::optional<PendingImport<DictionaryEntry>> pending_;
};

class SnippetSection final : public ListSection {
 public:
  SnippetSection(PersonalizationStore& store, ListTools tools);
  ~SnippetSection() override;

  const std::vector<Snippet>& snippets() const { return store_.snippets(); }
  std::size_t storedCount() const override { return snippets().size(); }
  Uuid idAt(std::size_t stored) const override { return snippets()[stored].id; }
  std::string keyText(std::size_t stored) const override { return snippets()[stored].trigger; }
  std::string detailText(std::size_t stored) const override { return snippets()[stored].expansion; }
  std::string countLabel() const override;

  const std::optional<Snippet>& editing() const { return editing_; }
  void addSnippet();
  void editFirst(const std::set<Uuid>& ids);
  void closeEditor();
  // Stores what the editor returned: in place (dropping others with its
  // trigger), or over the text of the snippet that has its trigger.
  void save(const Snippet& snippet);
  void remove(const std::set<Uuid>& ids) override;
  // Copies the text (not the trigger) and confirms with "Copied".
  void copyText(const Uuid& id);

  const std::optional<PendingImport<Snippet>>& pendingImport() const { return pending_; }
  void startImport();
  // Reads and parses a chosen file into the import preview.
  void importFrom(const std::filesystem::path& chosen);
  void applyImport(const TransferFormats::ImportPlan<Snippet>& plan);
  void closeImport();
  // `done` hears true once the file is written.
  void exportAs(TransferFormats::FileFormat format, std::function<void(bool)> done = {});

 protected:
  std::string searchableText(std::size_t stored) const override;

 private:
  PersonalizationStore& store_;
  ListTools tools_;
  int observer_;
  std::optional<Snippet> editing_;
  std::optional<PendingImport<Snippet>> pending_;
};

}  // namespace talvenor
