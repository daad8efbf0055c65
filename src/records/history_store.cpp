#include "records/history_store.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/thread_start.h"

namespace talvenor {

std::string_view toString(HistoryRetention retention) {
  switch (retention) {
    case HistoryRetention::week: return "week";
    case HistoryRetention::month: return "month";
    case HistoryRetention::year: return "year";
    case HistoryRetention::forever: return "forever";
  }
  return "year";
}

std::optional<HistoryRetention> historyRetentionFromString(std::string_view raw) {
  for (auto r : kAllHistoryRetentions)
    if (toString(r) == raw) return r;
  return std::nullopt;
}

std::optional<std::int64_t> retentionDays(HistoryRetention retention) {
  switch (retention) {
    case HistoryRetention::week: return 7;
    case HistoryRetention::month: return 30;
    case HistoryRetention::year: return 365;
    case HistoryRetention::forever: return std::nullopt;
  }
  return std::nullopt;
}

std::string retentionTitle(HistoryRetention retention) {
  switch (retention) {
    case HistoryRetention::week: return localized("7 days");
    case HistoryRetention::month: return localized("30 days");
    case HistoryRetention::year: return localized("1 year");
    case HistoryRetention::forever: return localized("Forever");
  }
  return {};
}

HistoryStore::HistoryStore(SettingsFile& defaults, const std::filesystem::path& directory, const WallClock& clock)
    : defaults_(defaults), clock_(clock), file_(directory / kFileName) {
  isEnabled_ = defaults_.readBool(kEnabledKey).valueOr(true);
  auto stored = defaults_.readString(kRetentionKey);
  if (stored.present()) retention_ = historyRetentionFromString(stored.value).value_or(HistoryRetention::year);
  load();
  prune(clock_.now(), true);
  if (trimmedAtLoad_) save();
}

HistoryStore::~HistoryStore() {
  writer_.waitUntilIdle();
  // The program ends with dictations not on disk: one more try.
  if (!saving_.failing()) return;
  writer_.submit([this] {
    {
      std::lock_guard lock(pendingMutex_);
      if (!pending_ && unwritten_) pending_ = std::move(unwritten_);
    }
    writePending();
  });
  writer_.waitUntilIdle();
  if (saving_.failing()) appLog().error("history not saved at the end: %{public}s", *saving_.failure());
}

void HistoryStore::reportSavesOn(MainQueue& queue) {
  saving_.reportOn(queue, [this] { notify(Field::saving); });
}

void HistoryStore::saveAgain() {
  if (saving_.failing()) save();
}

void HistoryStore::load() {
  std::string error;
  bool missing = false;
  auto bytes = readWholeFile(file_.path(), &error, &missing);
  if (!bytes) {
    // A file that cannot be opened is not reported, but kept aside before
    // the first save replaces it.
    if (!missing) {
      file_.markUnreadable(error);
      unreadableUntilSaved_ = true;
    }
    return;
  }
  std::string why;
  auto items = decodeHistoryFile(*bytes, &why);
  if (!items) {
    appLog().error("history could not be read: %{public}s", why);
    file_.markUnreadable(why);
    unreadableUntilSaved_ = true;
    return;
  }
  items_ = std::move(*items);
  // A file written before the cap held, or by hand, is cut to the newest
  // items at once: every later save would otherwise carry them all, and
  // the next dictation would drop them without a word.
  if (items_.size() > kMaximumItems) {
    const size_t held = items_.size();
    keepNewest(items_);
    trimmedAtLoad_ = true;
    appLog().notice("history held %{public}ld items, kept the newest %{public}ld", static_cast<long>(held),
                    static_cast<long>(kMaximumItems));
  }
  // Encoded now, so the first change after start writes without encoding
  // the whole history on the main thread; a long history on a few threads.
  encoded_.assign(items_.size(), nullptr);
  auto encodeRange = [this](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      auto text = std::make_shared<std::string>();
      appendHistoryFileItem(*text, items_[i]);
      encoded_[i] = std::move(text);
    }
  };
  const size_t parts = items_.size() < 2000 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  const size_t chunk = (items_.size() + parts - 1) / parts;
  // A helper that fails leaves its entries to be encoded when next written.
  std::vector<std::thread> helpers;
  for (size_t p = 1; p < parts; ++p)
    helpers.push_back(
        startThread("history encode", [&encodeRange, from = std::min(p * chunk, items_.size()),
                                       to = std::min((p + 1) * chunk, items_.size())] { encodeRange(from, to); }));
  auto first = [&] { encodeRange(0, std::min(chunk, items_.size())); };
  runGuarded("history encode", first);
  for (auto& h : helpers) h.join();
}

int HistoryStore::addObserver(Observer observer) {
  observers_.emplace_back(nextObserverId_, std::move(observer));
  return nextObserverId_++;
}

void HistoryStore::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void HistoryStore::notify(Field field) {
  auto observers = observers_;  // an observer may remove itself
  for (auto& [id, o] : observers) o(field);
}

void HistoryStore::changed(bool callHook) {
  save();
  if (callHook && onChange) onChange();
}

void HistoryStore::setEnabled(bool enabled) {
  defaults_.set(kEnabledKey, enabled);
  if (isEnabled_ != enabled) {
    isEnabled_ = enabled;
    notify(Field::isEnabled);
  }
  if (!enabled) clear();
}

void HistoryStore::setRetention(HistoryRetention retention) {
  defaults_.set(kRetentionKey, std::string(toString(retention)));
  if (retention_ != retention) {
    retention_ = retention;
    notify(Field::retention);
  }
  prune(clock_.now(), true);
}

void HistoryStore::setSecrecy(std::optional<SecrecyPolicy> policy) {
  if (secrecy_ == policy) return;
  secrecy_ = policy;
  notify(Field::secrecy);
  prune(clock_.now(), true);
}

void HistoryStore::add(HistoryItem item) {
  if (!isEnabled_) return;
  if (secrecy_ && !secrecy_->keepsHistory) return;
  auto text = std::make_shared<std::string>();
  appendHistoryFileItem(*text, item);
  items_.insert(items_.begin(), std::move(item));
  encoded_.insert(encoded_.begin(), std::move(text));
  std::vector<Uuid> dropped;
  if (items_.size() > kMaximumItems) {
    for (size_t i = kMaximumItems; i < items_.size(); ++i) dropped.push_back(items_[i].id);
    items_.resize(kMaximumItems);
    encoded_.resize(kMaximumItems);
  }
  if (!dropped.empty() && onPruned) onPruned(dropped);
  notify(Field::items);
  changed(true);
}

void HistoryStore::update(HistoryItem item) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const HistoryItem& i) { return i.id == item.id; });
  if (it == items_.end()) return;
  // An edit is dated after the version it replaces, and more than a second
  // after the dictation, also on a computer whose clock is behind: device
  // sync keeps the later version and carries only such edits to the others.
  using std::chrono::seconds;
  const TimePoint floor = std::max(std::chrono::floor<seconds>(it->modifiedAt) + seconds(1),
                                   std::chrono::floor<seconds>(it->date) + seconds(2));
  item.modifiedAt = std::max(clock_.now(), floor);
  auto index = static_cast<size_t>(it - items_.begin());
  *it = std::move(item);
  encoded_[index] = nullptr;
  notify(Field::items);
  changed(true);
}

void HistoryStore::deleteItems(const std::set<Uuid>& ids) {
  size_t kept = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (ids.count(items_[i].id)) continue;
    if (kept != i) {
      items_[kept] = std::move(items_[i]);
      encoded_[kept] = std::move(encoded_[i]);
    }
    ++kept;
  }
  bool removed = kept != items_.size();
  items_.resize(kept);
  encoded_.resize(kept);
  if (removed) notify(Field::items);
  changed(true);
}

void HistoryStore::clear() {
  bool had = !items_.empty();
  items_.clear();
  encoded_.clear();
  if (had) notify(Field::items);
  changed(true);
}

void HistoryStore::replaceAll(std::vector<HistoryItem> items) {
  sortNewestFirst(items);
  std::vector<Uuid> dropped;
  for (size_t i = kMaximumItems; i < items.size(); ++i) dropped.push_back(items[i].id);
  if (!dropped.empty()) items.resize(kMaximumItems);
  setItems(std::move(items));
  if (!dropped.empty() && onPruned) onPruned(dropped);
  prune(clock_.now(), false);
  save();
}

void HistoryStore::setItems(std::vector<HistoryItem> items) {
  if (items == items_) return;
  setItemsLocked(std::move(items));
  notify(Field::items);
}

void HistoryStore::setItemsLocked(std::vector<HistoryItem> items) {
  items_ = std::move(items);
  encoded_.assign(items_.size(), nullptr);
}

void HistoryStore::prune(TimePoint now, bool callHook) {
  std::optional<std::int64_t> limit = retentionDays(retention_);
  if (secrecy_ && secrecy_->keepsHistory) limit = limit ? std::min(*limit, secrecy_->days) : secrecy_->days;
  if (!limit) return;
  const double seconds = static_cast<double>(*limit) * 86400.0;
  // A limit beyond the dates a time point holds removes nothing.
  if (seconds > 6.0e9) return;
  const TimePoint cutoff =
      now - std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
  size_t kept = 0;
  std::vector<Uuid> dropped;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].date < cutoff) {
      dropped.push_back(items_[i].id);
      continue;
    }
    if (kept != i) {
      items_[kept] = std::move(items_[i]);
      encoded_[kept] = std::move(encoded_[i]);
    }
    ++kept;
  }
  if (kept == items_.size()) return;
  items_.resize(kept);
  encoded_.resize(kept);
  if (onPruned) onPruned(dropped);
  notify(Field::items);
  changed(callHook);
}

void HistoryStore::save() {
  unreadableUntilSaved_ = false;
  // Encoding happens here, on the main thread, only for new or changed
  // items; the writer joins the pieces and replaces the file.
  for (size_t i = 0; i < items_.size(); ++i) {
    if (encoded_[i]) continue;
    auto text = std::make_shared<std::string>();
    appendHistoryFileItem(*text, items_[i]);
    encoded_[i] = std::move(text);
  }
  bool schedule;
  {
    std::lock_guard lock(pendingMutex_);
    schedule = !pending_;
    pending_ = encoded_;
  }
  if (schedule) writer_.submit([this] { writePending(); });
}

void HistoryStore::writePending() {
  std::vector<Encoded> pieces;
  {
    std::lock_guard lock(pendingMutex_);
    if (!pending_) return;
    pieces = std::move(*pending_);
    pending_.reset();
  }
  size_t size = 2;
  for (const auto& p : pieces) size += p->size() + 1;
  std::string bytes;
  bytes.reserve(size);
  bytes += '[';
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) bytes += ',';
    bytes += *pieces[i];
  }
  bytes += ']';
  std::string error;
  int errorNumber = 0;
  const bool ok = file_.save(bytes, &error, &errorNumber);
  if (ok) unwritten_.reset();
  else unwritten_ = std::move(pieces);
  // Tried again until it works: one line per failure, not per try.
  if (saving_.recordWrite(ok, error, errorNumber))
    appLog().error("history could not be saved: %{public}s", error);
}

void HistoryStore::waitForWrites() { writer_.waitUntilIdle(); }

std::optional<std::string> HistoryStore::lastText(const std::optional<std::string>& fallback) const {
  std::optional<std::string> candidate;
  if (isEnabled_ && (!secrecy_ || secrecy_->keepsHistory) && !items_.empty()) candidate = items_.front().finalText;
  else candidate = fallback;
  if (!candidate || candidate->empty()) return std::nullopt;
  return candidate;
}

std::size_t HistoryStore::keepNewest(std::vector<HistoryItem>& items) {
  if (items.size() <= kMaximumItems) return 0;
  sortNewestFirst(items);
  const std::size_t dropped = items.size() - kMaximumItems;
  items.resize(kMaximumItems);
  items.shrink_to_fit();
  return dropped;
}

void HistoryStore::sortNewestFirst(std::vector<HistoryItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const HistoryItem& a, const HistoryItem& b) { return a.date > b.date; });
}

}  // namespace talvenor
