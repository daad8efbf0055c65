#pragma once
// What the two quick panels list, accept and build, without a window.
#include <optional>
#include <string>
#include <vector>

#include "core/types/vocabulary.h"
#include "records/history_item.h"

namespace talvenor {

// The quick-history panel's list: a search over the newest 200 dictations,
// at most 50 rows, newest first, and the selected row.
class QuickHistoryModel {
 public:
  static constexpr std::size_t kSearchWindow = 200;
  static constexpr std::size_t kMaximumRows = 50;

  // `visible`: the history's visible items, newest first.
  explicit QuickHistoryModel(const std::vector<HistoryItem>& visible = {});

  // The history changed while the panel is open: the list follows it.
  void reload(const std::vector<HistoryItem>& visible);
  // A new search text; the selection goes back to the first row.
  void setQuery(const std::string& query);
  const std::string& query() const { return query_; }

  const std::vector<const HistoryItem*>& rows() const { return rows_; }
  int selected() const { return selected_; }
  bool selectionValid() const { return selected_ >= 0 && selected_ < static_cast<int>(rows_.size()); }
  const HistoryItem* selectedItem() const { return selectionValid() ? rows_[selected_] : nullptr; }
  void moveDown();
  void moveUp();
  void select(int row);
  // "No matches" when the history holds something, else "No dictations yet".
  std::string emptyTitle() const;

 private:
  void filter();

  std::vector<HistoryItem> window_;
  std::vector<std::string> folded_;  // the folded final texts of the window, made once per load
  std::vector<const HistoryItem*> rows_;
  std::string query_;
  int selected_ = 0;
};

// A dictation on one line: every run of white space holding a line break becomes one space.
std::string singleLine(const std::string& text);

// The quick-add panel's fields and the entry it adds.
struct QuickAddModel {
  std::string term;
  std::string misheard;

  // The misheard field's start: the first 80 user-perceived characters of the selection.
  static std::string initialMisheard(const std::string& selection);
  // "Add" is enabled: the spelling, trimmed of spaces and tabs, is not empty.
  bool canAdd() const;
  // The new entry; none while it cannot be added. A misheard form equal to the
  // term apart from letter case is dropped.
  std::optional<DictionaryEntry> entry() const;
};

// The dictionary with the entry merged in as an import would merge it.
std::vector<DictionaryEntry> dictionaryWith(const std::vector<DictionaryEntry>& dictionary,
                                            const DictionaryEntry& entry);

}  // namespace talvenor
