#include "ui/tray/quick_panel_models.h"

#include <algorithm>

#include "core/base/localization.h"
#include "corrections/import_plan.h"
#include "corrections/transfer_files.h"
#include "text/text.h"

namespace talvenor {
namespace {

bool isSpaceOrTab(char32_t cp) { return cp == U' ' || cp == U'\t'; }

}  // namespace

QuickHistoryModel::QuickHistoryModel(const std::vector<HistoryItem>& visible) { reload(visible); }

void QuickHistoryModel::reload(const std::vector<HistoryItem>& visible) {
  window_.assign(visible.begin(), visible.begin() + std::min(visible.size(), kSearchWindow));
  // A dictation of blanks alone would be an empty row: it is never listed.
  window_.erase(std::remove_if(window_.begin(), window_.end(),
                               [](const HistoryItem& item) { return text::trimmed(item.finalText).empty(); }),
                window_.end());
  folded_.clear();
  folded_.reserve(window_.size());
  for (const HistoryItem& item : window_) folded_.push_back(text::folded(item.finalText));
  const int keep = selected_;
  filter();
  selected_ = rows_.empty() ? 0 : std::clamp(keep, 0, static_cast<int>(rows_.size()) - 1);
}

void QuickHistoryModel::setQuery(const std::string& query) {
  query_ = query;
  filter();
  selected_ = 0;
}

void QuickHistoryModel::filter() {
  rows_.clear();
  const std::string needle = text::folded(text::trimmedWhere(query_, isSpaceOrTab));
  for (std::size_t i = 0; i < window_.size() && rows_.size() < kMaximumRows; ++i)
    if (needle.empty() || folded_[i].find(needle) != std::string::npos) rows_.push_back(&window_[i]);
}

void QuickHistoryModel::moveDown() {
  if (rows_.empty()) return;
  selected_ = std::max(0, std::min(selected_ + 1, static_cast<int>(rows_.size()) - 1));
}

void QuickHistoryModel::moveUp() {
  if (rows_.empty()) return;
  selected_ = std::max(0, std::min(selected_ - 1, static_cast<int>(rows_.size()) - 1));
}

void QuickHistoryModel::select(int row) {
  if (row >= 0 && row < static_cast<int>(rows_.size())) selected_ = row;
}

std::string QuickHistoryModel::emptyTitle() const {
  return window_.empty() ? localized("No dictations yet") : localized("No matches");
}

std::string singleLine(const std::string& value) {
  // Runs of white space are looked at whole: one that holds a line break becomes a single space.
  std::string out;
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::nextCodePoint(value, pos);
    if (!text::isWhitespace(cp)) {
      out.append(value, start, pos - start);
      continue;
    }
    std::size_t end = pos;
    bool lineBreak = cp == U'\n';
    while (end < value.size()) {
      std::size_t next = end;
      const char32_t c = text::nextCodePoint(value, next);
      if (!text::isWhitespace(c)) break;
      lineBreak = lineBreak || c == U'\n';
      end = next;
    }
    if (lineBreak) out += ' ';
    else out.append(value, start, end - start);
    pos = end;
  }
  return out;
}

std::string QuickAddModel::initialMisheard(const std::string& selection) {
  const auto clusters = text::graphemes(selection);
  std::string out;
  for (std::size_t i = 0; i < std::min<std::size_t>(clusters.size(), 80); ++i) out.append(clusters[i]);
  return out;
}

bool QuickAddModel::canAdd() const { return !text::trimmedWhere(term, isSpaceOrTab).empty(); }

std::optional<DictionaryEntry> QuickAddModel::entry() const {
  const std::string spelled(text::trimmedWhere(term, isSpaceOrTab));
  if (spelled.empty()) return std::nullopt;
  DictionaryEntry entry;
  entry.term = spelled;
  const std::string key = text::caseFolded(spelled);
  for (std::string& alias : TransferFormats::parseAliases(misheard))
    if (text::caseFolded(alias) != key) entry.aliases.push_back(std::move(alias));
  return entry;
}

std::vector<DictionaryEntry> dictionaryWith(const std::vector<DictionaryEntry>& dictionary,
                                            const DictionaryEntry& entry) {
  return TransferFormats::planDictionaryImport(dictionary, {entry}, false).result;
}

}  // namespace talvenor
