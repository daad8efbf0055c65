#pragma once
// The history page's rules without a window: the filters, the day groups,
// the selection and what copying, exporting and deleting act on, plus the
// texts of a row and of the detail pane. The page draws this model and
// forwards input to it.
#include <QAbstractListModel>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/clock.h"
#include "records/calendar.h"
#include "records/history_export.h"
#include "records/history_item.h"

namespace talvenor {

class HistoryStore;
class Clipboard;

enum class HistoryPeriod { all, today, week, month };
inline constexpr HistoryPeriod kAllHistoryPeriods[] = {HistoryPeriod::all, HistoryPeriod::today, HistoryPeriod::week,
                                                       HistoryPeriod::month};
std::string historyPeriodTitle(HistoryPeriod period);
// The first moment the period keeps, moved in calendar days (a day of 23 or
// 25 hours counts as one day); none for `all`.
std::optional<TimePoint> historyPeriodStart(HistoryPeriod period, TimePoint now, const Calendar& calendar);

// The bundle id when there is one, else the application's name.
std::string historyAppKey(const HistoryItem& item);

// "Today", "Yesterday" or the full date in the interface language.
std::string historyDayTitle(TimePoint date, TimePoint now, const Calendar& calendar);

struct HistoryGroup {
  std::string title;
  std::vector<const HistoryItem*> items;
};
// Consecutive items with the same day title form one group.
std::vector<HistoryGroup> historyGroups(const std::vector<const HistoryItem*>& items, TimePoint now,
                                        const Calendar& calendar);

// The grouping with the days it has met remembered: asking the calendar is
// the dear part, and a search keystroke regroups the whole history. The
// titles are kept while today stays today and the language stays.
class HistoryDayGrouping {
 public:
  explicit HistoryDayGrouping(const Calendar& calendar) : calendar_(calendar) {}
  std::vector<HistoryGroup> groups(const std::vector<const HistoryItem*>& items, TimePoint now);

 private:
  struct Day {
    TimePoint start;
    TimePoint end;
    std::string title;
  };
  const Day& dayOf(TimePoint date, TimePoint now);

  const Calendar& calendar_;
  std::map<TimePoint, Day> days_;  // by the day's first moment
  std::optional<TimePoint> today_;
  int language_ = -1;
};

// The row's preview: line breaks with the blanks around them become one blank.
std::string historyPreviewText(const std::string& finalText);
// Pieces between whitespace.
std::int64_t historyWordCount(const std::string& text);
// "Veltro", "Veltro Kompakt", "Apple Intelligence", "Off (rules only)" or "–".
std::string historyEngineName(const std::optional<std::string>& backend);
// "Spoken instruction" for a command, else "Original (speech recognition)".
std::string historyOriginalLabel(const HistoryItem& item);
struct HistoryStatRow {
  std::string label;
  std::string value;
};
std::vector<HistoryStatRow> historyStatisticsRows(const HistoryItem& item);
// The language's name in the interface language; none for a code nobody names.
std::optional<std::string> languageDisplayName(const std::string& code);
// Time of day and full date with time, in the calendar's zone and the interface language.
std::string historyTimeText(TimePoint date, const Calendar& calendar);
std::string historyDateTimeText(TimePoint date, const Calendar& calendar);

struct HistoryAppChoice {
  std::string key;
  std::string name;
  friend bool operator==(const HistoryAppChoice&, const HistoryAppChoice&) = default;
};

// What the list's context menu offers for a set of rows.
struct HistoryContextMenu {
  std::string copyTitle;       // "Copy" or "Copy 3 dictations"
  bool copyOriginal = false;   // one item whose raw text differs
  std::vector<HistoryItem> items;  // store order
};

class HistoryPageModel {
 public:
  enum class Content { disabled, empty, list };

  HistoryPageModel(HistoryStore& store, const WallClock& clock, Clipboard* clipboard,
                   Calendar calendar = Calendar::current());
  ~HistoryPageModel();
  HistoryPageModel(const HistoryPageModel&) = delete;
  HistoryPageModel& operator=(const HistoryPageModel&) = delete;

  // Told after the store or the filters changed (the list must be redrawn).
  std::function<void()> onChange;
  // Told of every confirmation ("Copied").
  std::function<void(const std::string&)> onToast;

  HistoryStore& store() { return store_; }
  const Calendar& calendar() const { return calendar_; }
  TimePoint now() const { return clock_.now(); }

  Content content() const;
  // The history is not being kept: secrecy that keeps nothing is in force.
  bool showsSecrecyNotice() const;
  bool canExport() const;

  const std::string& search() const { return search_; }
  void setSearch(std::string search);
  HistoryPeriod period() const { return period_; }
  void setPeriod(HistoryPeriod period);
  const std::optional<std::string>& app() const { return app_; }
  void setApp(std::optional<std::string> app);
  bool filterIsSet() const { return period_ != HistoryPeriod::all || app_.has_value(); }

  // Store order; valid until the next change of the store or the filters.
  const std::vector<const HistoryItem*>& filteredItems();
  // Folds the texts of up to `count` more items for searching, so that the
  // first keystroke does not fold the whole history; true when all are folded.
  bool prepareSearch(std::size_t count);
  bool searchPrepared() const;
  std::vector<HistoryGroup> groups();
  std::vector<HistoryAppChoice> appChoices() const;

  const std::set<Uuid>& selection() const { return selection_; }
  void setSelection(std::set<Uuid> selection) { selection_ = std::move(selection); }
  // Store order; ids without an item count for nothing, hidden items count.
  std::vector<HistoryItem> selectedItems() const;
  std::int64_t selectedWordCount() const;
  // The newest shown item, selected when the list appears with nothing selected.
  void selectFirstIfNothingSelected();

  // Items of these ids, in store order.
  std::vector<HistoryItem> itemsWithIds(const std::set<Uuid>& ids) const;
  HistoryContextMenu contextMenu(const std::set<Uuid>& ids) const;

  // Copies the items' final texts, oldest first; nothing at all for no item.
  void copyItems(const std::vector<HistoryItem>& items);
  void copyText(const std::string& text);
  // The copy command: the selected items (nothing when none is selected).
  void copySelection() { copyItems(selectedItems()); }

  // The selected items, or the shown ones when nothing is selected.
  std::vector<HistoryItem> itemsToExport();
  void deleteItems(const std::set<Uuid>& ids);
  void deleteSelection();

 private:
  struct Folded {
    std::size_t sourceHash = 0;
    std::string finalText;
    std::string rawText;
  };
  void storeChanged();
  void filtersChanged();
  void refoldIfNeeded();
  void changed() {
    if (onChange) onChange();
  }

  HistoryStore& store_;
  const WallClock& clock_;
  Clipboard* clipboard_;
  Calendar calendar_;
  int observer_ = 0;

  std::string search_;
  HistoryPeriod period_ = HistoryPeriod::all;
  std::optional<std::string> app_;
  std::set<Uuid> selection_;

  bool filteredValid_ = false;
  std::vector<const HistoryItem*> filtered_;
  // folded_ is made in store order, possibly over several calls; it is valid
  // while the store has not changed since it was begun.
  bool foldedValid_ = false;
  std::vector<Folded> folded_;  // aligned with the store's first items
  std::vector<Uuid> foldedIds_;  // the ids folded_ was made for
  std::unordered_map<Uuid, Folded> spareFolds_;  // of the last store state, to reuse
  HistoryDayGrouping grouping_{calendar_};
};

// The flat list the view shows: a header row per day group, then its items.
class HistoryListModel final : public QAbstractListModel {
 public:
  enum Role { kindRole = Qt::UserRole + 1, idRole, previewRole, appNameRole, bundleRole, timeRole, commandRole };
  enum class RowKind { header, item };

  explicit HistoryListModel(HistoryPageModel& page, QObject* parent = nullptr);
  // Rebuilds the rows from the page model's groups.
  void reload();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const HistoryItem* itemAt(int row) const;
  int rowOf(const Uuid& id) const;

 private:
  struct Row {
    RowKind kind;
    const HistoryItem* item = nullptr;
    QString title;
  };
  HistoryPageModel& page_;
  std::vector<Row> rows_;
};

}  // namespace talvenor
