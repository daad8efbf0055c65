#include "ui/data/history_model.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QDate>
#include <QKeySequence>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/base/localization.h"
#include "records/history_store.h"
#include "text/text.h"
#include "ui/kit/clipboard.h"

namespace talvenor {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

QLocale interfaceLocale() {
  return interfaceLanguage() == AppLanguage::de ? QLocale(QLocale::German, QLocale::Germany)
                                                : QLocale(QLocale::English, QLocale::UnitedStates);
}

QDate dateIn(TimePoint t, const Calendar& calendar) {
  const auto p = calendar.parts(t);
  return QDate(p.year, p.month, p.day);
}

QTime timeIn(TimePoint t, const Calendar& calendar) {
  const auto p = calendar.parts(t);
  return QTime(p.hour, p.minute, p.second);
}

// Spaces and tabs only: a line break typed into the search stays part of it.
std::string trimmedQuery(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::size_t textHash(const HistoryItem& item) {
  const std::hash<std::string> h;
  return h(item.finalText) * 31 + h(item.rawText);
}

}  // namespace

std::string historyPeriodTitle(HistoryPeriod period) {
  switch (period) {
    case HistoryPeriod::all: return localized("All time");
    case HistoryPeriod::today: return localized("Today");
    case HistoryPeriod::week: return localized("Last 7 days");
    case HistoryPeriod::month: return localized("Last 30 days");
  }
  return {};
}

std::optional<TimePoint> historyPeriodStart(HistoryPeriod period, TimePoint now, const Calendar& calendar) {
  int back = 0;
  switch (period) {
    case HistoryPeriod::all: return std::nullopt;
    case HistoryPeriod::today: back = 0; break;
    case HistoryPeriod::week: back = 6; break;
    case HistoryPeriod::month: back = 29; break;
  }
  const TimePoint today = calendar.startOfDay(now);
  return back == 0 ? today : calendar.startOfDay(calendar.addingDays(today, -back));
}

std::string historyAppKey(const HistoryItem& item) { return item.bundleID ? *item.bundleID : item.appName; }

std::string historyDayTitle(TimePoint date, TimePoint now, const Calendar& calendar) {
  const std::string key = dayKey(date, calendar);
  if (key == dayKey(now, calendar)) return localized("Today");
  if (key == dayKey(calendar.addingDays(calendar.startOfDay(now), -1), calendar)) return localized("Yesterday");
  return interfaceLocale().toString(dateIn(date, calendar), QLocale::LongFormat).toStdString();
}

std::vector<HistoryGroup> historyGroups(const std::vector<const HistoryItem*>& items, TimePoint now,
                                        const Calendar& calendar) {
  return HistoryDayGrouping(calendar).groups(items, now);
}

const HistoryDayGrouping::Day& HistoryDayGrouping::dayOf(TimePoint date, TimePoint now) {
  auto it = days_.upper_bound(date);
  if (it != days_.begin() && date < std::prev(it)->second.end) return std::prev(it)->second;
  const TimePoint start = calendar_.startOfDay(date);
  TimePoint end = calendar_.startOfDay(calendar_.addingDays(start, 1));
  if (end <= date) end = date + std::chrono::seconds(1);
  return days_.insert_or_assign(start, Day{start, end, historyDayTitle(date, now, calendar_)}).first->second;
}

std::vector<HistoryGroup> HistoryDayGrouping::groups(const std::vector<const HistoryItem*>& items, TimePoint now) {
  // "Today" and "Yesterday" move at midnight; the dates follow the language.
  const TimePoint today = calendar_.startOfDay(now);
  const int language = static_cast<int>(interfaceLanguage());
  if (today != today_ || language != language_) {
    days_.clear();
    today_ = today;
    language_ = language;
  }
  std::vector<HistoryGroup> groups;
  const Day* day = nullptr;
  for (const HistoryItem* item : items) {
    if (!day || item->date < day->start || item->date >= day->end) day = &dayOf(item->date, now);
    if (groups.empty() || groups.back().title != day->title) groups.push_back({day->title, {}});
    groups.back().items.push_back(item);
  }
  return groups;
}

std::string historyPreviewText(const std::string& finalText) {
  std::string out;
  out.reserve(finalText.size());
  std::size_t i = 0;
  while (i < finalText.size()) {
    if (!isBlank(finalText[i])) {
      out.push_back(finalText[i++]);
      continue;
    }
    std::size_t end = i;
    bool lineFeed = false;
    while (end < finalText.size() && isBlank(finalText[end])) lineFeed |= finalText[end++] == '\n';
    if (lineFeed)
      out.push_back(' ');
    else
      out.append(finalText, i, end - i);
    i = end;
  }
  return out;
}

std::int64_t historyWordCount(const std::string& text) {
  std::int64_t words = 0;
  bool inWord = false;
  for (char c : text) {
    if (isBlank(c)) {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return words;
}

std::string historyEngineName(const std::optional<std::string>& backend) {
  const std::string raw = backend.value_or(std::string());
  if (raw == "mlx") return "Veltro";
  if (raw == "mlxSmall") return "Veltro Kompakt";
  if (raw == "appleIntelligence") return "Apple Intelligence";
  if (raw == "off") return localized("Off (rules only)");
  return "\u2013";
}

std::string historyOriginalLabel(const HistoryItem& item) {
  return item.kind == DictationKind::command ? localized("Spoken instruction")
                                             : localized("Original (speech recognition)");
}

std::optional<std::string> languageDisplayName(const std::string& code) {
  if (code.empty()) return std::nullopt;
  const icu::Locale locale(code.c_str());
  if (locale.isBogus() || !*locale.getLanguage()) return std::nullopt;
  const icu::Locale in(interfaceLanguage() == AppLanguage::de ? "de" : "en");
  icu::UnicodeString name;
  locale.getDisplayLanguage(in, name);
  std::string out;
  name.toUTF8String(out);
  // ICU echoes a code it has no name for.
  if (out.empty() || out == locale.getLanguage() || out == code) return std::nullopt;
  return out;
}

std::vector<HistoryStatRow> historyStatisticsRows(const HistoryItem& item) {
  std::vector<HistoryStatRow> rows;
  rows.push_back({localized("Words"), std::to_string(historyWordCount(item.finalText))});
  // A decimal comma in German ("1,7 s"), as every German number the program shows.
  std::string seconds = fmt::format("{:.1f}", item.audioSeconds);
  if (interfaceLanguage() == AppLanguage::de) std::replace(seconds.begin(), seconds.end(), '.', ',');
  rows.push_back({localized("Audio"), seconds + " s"});
  rows.push_back({localized("Speech recognition"), std::to_string(item.transcribeMs) + " ms"});
  if (item.usedLLM) {
    rows.push_back({localized("AI cleanup"),
                    std::to_string(item.cleanupMs) + " ms \u00b7 " + historyEngineName(item.backend)});
    if (item.aiChangedWords >= 1) rows.push_back({localized("Words changed by AI"), std::to_string(item.aiChangedWords)});
  }
  if (item.dictionaryHits >= 1)
    rows.push_back({localized("Dictionary corrections"), std::to_string(item.dictionaryHits)});
  if (item.snippetUsed) rows.push_back({localized("Snippet"), localized("used")});
  if (item.languageCode) {
    if (auto name = languageDisplayName(*item.languageCode)) rows.push_back({localized("Language"), *name});
  }
  return rows;
}

std::string historyTimeText(TimePoint date, const Calendar& calendar) {
  return interfaceLocale().toString(timeIn(date, calendar), QLocale::ShortFormat).toStdString();
}

std::string historyDateTimeText(TimePoint date, const Calendar& calendar) {
  const QLocale locale = interfaceLocale();
  return (locale.toString(dateIn(date, calendar), QLocale::LongFormat) + ", " +
          locale.toString(timeIn(date, calendar), QLocale::ShortFormat))
      .toStdString();
}

// ---- The page ----

HistoryPageModel::HistoryPageModel(HistoryStore& store, const WallClock& clock, Clipboard* clipboard,
                                   Calendar calendar)
    : store_(store), clock_(clock), clipboard_(clipboard), calendar_(std::move(calendar)) {
  observer_ = store_.addObserver([this](HistoryStore::Field) { storeChanged(); });
}

HistoryPageModel::~HistoryPageModel() { store_.removeObserver(observer_); }

void HistoryPageModel::storeChanged() {
  filteredValid_ = false;
  foldedValid_ = false;
  changed();
}

void HistoryPageModel::filtersChanged() {
  filteredValid_ = false;
  changed();
}

HistoryPageModel::Content HistoryPageModel::content() const {
  if (!store_.isEnabled()) return Content::disabled;
  return store_.items().empty() ? Content::empty : Content::list;
}

bool HistoryPageModel::showsSecrecyNotice() const {
  const auto& policy = store_.secrecy();
  return !(store_.isEnabled() && (!policy || policy->keepsHistory));
}

bool HistoryPageModel::canExport() const { return !store_.items().empty(); }

void HistoryPageModel::setSearch(std::string search) {
  if (search == search_) return;
  search_ = std::move(search);
  filtersChanged();
}

void HistoryPageModel::setPeriod(HistoryPeriod period) {
  if (period == period_) return;
  period_ = period;
  filtersChanged();
}

void HistoryPageModel::setApp(std::optional<std::string> app) {
  if (app == app_) return;
  app_ = std::move(app);
  filtersChanged();
}

bool HistoryPageModel::searchPrepared() const { return foldedValid_ && folded_.size() == store_.items().size(); }

void HistoryPageModel::refoldIfNeeded() { prepareSearch(store_.items().size()); }

bool HistoryPageModel::prepareSearch(std::size_t count) {
  const auto& items = store_.items();
  if (!foldedValid_ || folded_.size() > items.size()) {
    // Keep the folded texts of items that did not change, so a new dictation
    // or an edit costs one item's folding, not the whole history's.
    for (std::size_t i = 0; i < folded_.size() && i < foldedIds_.size(); ++i)
      spareFolds_.insert_or_assign(foldedIds_[i], std::move(folded_[i]));
    folded_.clear();
    foldedIds_.clear();
    folded_.reserve(items.size());
    foldedIds_.reserve(items.size());
    foldedValid_ = true;
  }
  for (; count > 0 && folded_.size() < items.size(); --count) {
    const HistoryItem& item = items[folded_.size()];
    const std::size_t hash = textHash(item);
    auto it = spareFolds_.find(item.id);
    if (it != spareFolds_.end() && it->second.sourceHash == hash) {
      folded_.push_back(std::move(it->second));
      spareFolds_.erase(it);
    } else {
      folded_.push_back({hash, text::folded(item.finalText), text::folded(item.rawText)});
    }
    foldedIds_.push_back(item.id);
  }
  if (folded_.size() < items.size()) return false;
  spareFolds_.clear();
  return true;
}

const std::vector<const HistoryItem*>& HistoryPageModel::filteredItems() {
  if (filteredValid_) return filtered_;
  filtered_.clear();
  const auto& items = store_.items();
  const auto start = historyPeriodStart(period_, clock_.now(), calendar_);
  const std::string query = trimmedQuery(search_);
  std::string foldedQuery;
  if (!query.empty()) {
    refoldIfNeeded();
    foldedQuery = text::folded(query);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const HistoryItem& item = items[i];
    if (start && item.date < *start) continue;
    if (app_ && historyAppKey(item) != *app_) continue;
    if (!query.empty()) {
      const Folded& f = folded_[i];
      if (f.finalText.find(foldedQuery) == std::string::npos && f.rawText.find(foldedQuery) == std::string::npos)
        continue;
    }
    filtered_.push_back(&item);
  }
  filteredValid_ = true;
  return filtered_;
}

std::vector<HistoryGroup> HistoryPageModel::groups() { return grouping_.groups(filteredItems(), clock_.now()); }

std::vector<HistoryAppChoice> HistoryPageModel::appChoices() const {
  std::vector<HistoryAppChoice> choices;
  std::set<std::string> seen;
  for (const HistoryItem& item : store_.items()) {
    std::string key = historyAppKey(item);
    if (seen.insert(key).second) choices.push_back({std::move(key), item.appName});
  }
  const QLocale locale = interfaceLocale();
  std::stable_sort(choices.begin(), choices.end(), [&](const HistoryAppChoice& a, const HistoryAppChoice& b) {
    return QString::localeAwareCompare(QString::fromStdString(a.name).toCaseFolded(),
                                       QString::fromStdString(b.name).toCaseFolded()) < 0;
  });
  return choices;
}

std::vector<HistoryItem> HistoryPageModel::itemsWithIds(const std::set<Uuid>& ids) const {
  std::vector<HistoryItem> out;
  if (ids.empty()) return out;
  for (const HistoryItem& item : store_.items())
    if (ids.count(item.id)) out.push_back(item);
  return out;
}

std::vector<HistoryItem> HistoryPageModel::selectedItems() const { return itemsWithIds(selection_); }

std::int64_t HistoryPageModel::selectedWordCount() const {
  std::int64_t words = 0;
  for (const HistoryItem& item : selectedItems()) words += historyWordCount(item.finalText);
  return words;
}

void HistoryPageModel::selectFirstIfNothingSelected() {
  if (!selection_.empty()) return;
  const auto& shown = filteredItems();
  if (!shown.empty()) selection_ = {shown.front()->id};
}

HistoryContextMenu HistoryPageModel::contextMenu(const std::set<Uuid>& ids) const {
  HistoryContextMenu menu;
  menu.items = itemsWithIds(ids);
  menu.copyTitle = menu.items.size() < 2
                       ? localized("Copy")
                       : localizedFormat("Copy %@ dictations", {std::to_string(menu.items.size())});
  menu.copyOriginal = menu.items.size() == 1 && menu.items[0].rawText != menu.items[0].finalText;
  return menu;
}

void HistoryPageModel::copyItems(const std::vector<HistoryItem>& items) {
  // Nothing to copy leaves the user's clipboard alone and confirms nothing.
  if (items.empty()) return;
  copyText(HistoryExport::plainText(items));
}

void HistoryPageModel::copyText(const std::string& text) {
  if (clipboard_) clipboard_->copy(text);
  if (onToast) onToast(localized("Copied"));
}

std::vector<HistoryItem> HistoryPageModel::itemsToExport() {
  if (!selection_.empty()) return selectedItems();
  std::vector<HistoryItem> out;
  for (const HistoryItem* item : filteredItems()) out.push_back(*item);
  return out;
}

void HistoryPageModel::deleteItems(const std::set<Uuid>& ids) {
  for (const Uuid& id : ids) selection_.erase(id);
  store_.deleteItems(ids);
}

void HistoryPageModel::deleteSelection() {
  const std::set<Uuid> ids = selection_;
  selection_.clear();
  store_.deleteItems(ids);
}

// ---- The list ----

HistoryListModel::HistoryListModel(HistoryPageModel& page, QObject* parent) : QAbstractListModel(parent), page_(page) {
  reload();
}

void HistoryListModel::reload() {
  beginResetModel();
  rows_.clear();
  for (const HistoryGroup& group : page_.groups()) {
    rows_.push_back({RowKind::header, nullptr, QString::fromStdString(group.title)});
    for (const HistoryItem* item : group.items) rows_.push_back({RowKind::item, item, {}});
  }
  endResetModel();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  if (role == kindRole) return static_cast<int>(row.kind);
  if (row.kind == RowKind::header) {
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.title;
    return {};
  }
  const HistoryItem& item = *row.item;
  switch (role) {
    case Qt::DisplayRole:
    case previewRole: return QString::fromStdString(historyPreviewText(item.finalText));
    case Qt::AccessibleTextRole:
      return QString::fromStdString(item.appName + ", " + historyTimeText(item.date, page_.calendar()) + ": " +
                                    historyPreviewText(item.finalText));
    case Qt::AccessibleDescriptionRole: {
      // The row's painted badge and copy button, for a screen reader: what
      // the badge says, and the key that does what the button does.
      QString description;
      if (item.kind == DictationKind::command) description = QString::fromStdString(localized("Command")) + ". ";
      return description + QString::fromStdString(localized("Copy")) + " (" +
             QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText) + ")";
    }
    case idRole: return QString::fromStdString(item.id.string());
    case appNameRole: return QString::fromStdString(item.appName);
    case bundleRole: return item.bundleID ? QString::fromStdString(*item.bundleID) : QString();
    case timeRole: return QString::fromStdString(historyTimeText(item.date, page_.calendar()));
    case commandRole: return item.kind == DictationKind::command;
    default: return {};
  }
}

Qt::ItemFlags HistoryListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (rows_[static_cast<std::size_t>(index.row())].kind == RowKind::header) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

const HistoryItem* HistoryListModel::itemAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return rows_[static_cast<std::size_t>(row)].item;
}

int HistoryListModel::rowOf(const Uuid& id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].item && rows_[i].item->id == id) return static_cast<int>(i);
  return -1;
}

}  // namespace talvenor
