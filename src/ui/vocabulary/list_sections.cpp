#include "ui/vocabulary/list_sections.h"

#include <array>
#include <optional>

#include <algorithm>

#include "core/base/localization.h"
#include "core/base/main_queue.h"
#include "core/base/thread_start.h"
#include "corrections/import_plan.h"
#include "records/blanks.h"
#include "text/name_order.h"
#include "text/text.h"
#include "ui/kit/clipboard.h"

namespace talvenor {
namespace {

// Between the searchable parts of one item, so that a search never matches
// across two aliases.
constexpr char kPartBreak = '\x1F';

template <class Item>
Uuid selectedAfterSave(const std::vector<Item>& stored, const Item& saved, std::string Item::*key) {
  const std::string wanted = TransferFormats::matchKey(saved.*key);
  for (const auto& item : stored)
    if (TransferFormats::matchKey(item.*key) == wanted) return item.id;
  return saved.id;
}

template <class Item>
std::optional<Item> firstWithId(const std::vector<Item>& stored, const std::set<Uuid>& ids) {
  for (const auto& item : stored)
    if (ids.count(item.id)) return item;
  return std::nullopt;
}

void chooseImportFile(const ListTools& tools, ChosenPath chosen) {
  panelDialogs(*tools.panels, tools.over, tools.alert)
      .chooseOpenPath({TransferFormats::fileType(TransferFormats::FileFormat::json),
                       TransferFormats::fileType(TransferFormats::FileFormat::csv)},
                      std::move(chosen));
}

// Reading and parsing, for the reading thread: a closure for the window's
// thread that opens the preview, or one that shows why the file was refused.
// The plans of both modes, made on the reading thread against a copy of the
// list as it was when the file was chosen; the sheet takes them while the
// list is still that, and makes its own otherwise.
template <class Item>
struct ReadyPlans {
  std::vector<Item> base;
  std::array<std::optional<TransferFormats::ImportPlan<Item>>, 2> plans;

  template <class Make>
  static std::shared_ptr<ReadyPlans> make(std::vector<Item> base, const std::vector<Item>& items, Make plan) {
    auto ready = std::make_shared<ReadyPlans>();
    ready->base = std::move(base);
    for (const bool replace : {false, true}) ready->plans[replace ? 1 : 0] = plan(ready->base, items, replace);
    return ready;
  }
  // The plan of a mode, when the list is still the one it was made against.
  std::optional<TransferFormats::ImportPlan<Item>> take(const std::vector<Item>& now, bool replace) {
    auto& kept = plans[replace ? 1 : 0];
    if (!kept || now != base) return std::nullopt;
    auto plan = std::move(kept);
    kept.reset();
    return plan;
  }
};

template <class Item, class Parse, class Open, class Refuse, class Plan>
std::function<void()> readImport(const std::filesystem::path& path, std::vector<Item> base, Parse parse, Plan plan,
                                 Open open, Refuse refuse) {
  try {
    auto items = std::make_shared<std::vector<Item>>(parse(TransferFormats::readImportFile(path)));
    auto ready = ReadyPlans<Item>::make(std::move(base), *items, plan);
    return [open, items, ready] { open(std::move(*items), ready); };
  } catch (const TransferFormats::ImportError& error) {
    return [refuse, error] { refuse(error); };
  } catch (const std::exception&) {
    return [refuse] { refuse(TransferFormats::ImportError(TransferFormats::ImportError::Kind::unreadable)); };
  }
}

}  // namespace

// ---- ListSection ------------------------------------------------------------

ListSection::~ListSection() {
  alive_.reset();
  waitForImport();
}

void ListSection::waitForImport() {
  if (importThread_.joinable()) importThread_.join();
}

void ListSection::runImport(MainQueue* queue, std::function<std::function<void()>()> work) {
  if (!queue) {
    work()();
    return;
  }
  waitForImport();
  importing_ = true;
  std::weak_ptr<bool> alive = alive_;
  auto finish = [this, queue, alive](std::shared_ptr<std::function<void()>> done) {
    queue->post([this, alive, done] {
      if (alive.expired()) return;
      importing_ = false;
      if (*done) (*done)();
    });
  };
  // The reader refuses what it cannot read itself; should anything else
  // escape, the import ends without result rather than stay running.
  importThread_ = startThread(
      "list import", [work = std::move(work), finish] { finish(std::make_shared<std::function<void()>>(work())); },
      [finish](const std::exception_ptr&) { finish(std::make_shared<std::function<void()>>()); });
}

void ListSection::setSearch(std::string search) {
  if (search == search_) return;
  search_ = std::move(search);
  refilter();
}

void ListSection::setAscending(bool ascending) {
  if (ascending == ascending_) return;
  ascending_ = ascending;
  refilter();
}

void ListSection::setSelection(std::set<Uuid> selection) {
  if (selection == selection_) return;
  selection_ = std::move(selection);
  if (onSelectionChanged) onSelectionChanged();
}

void ListSection::deselect(const std::set<Uuid>& ids) {
  std::set<Uuid> kept;
  for (const auto& id : selection_)
    if (!ids.count(id)) kept.insert(id);
  setSelection(std::move(kept));
}

ListSection::Empty ListSection::emptyState() const {
  if (storedCount() == 0) return Empty::noItems;
  return visible_.empty() ? Empty::noResults : Empty::none;
}

void ListSection::listChanged() {
  const std::size_t n = storedCount();
  folded_.resize(n);
  sortKeys_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    folded_[i] = text::folded(searchableText(i));
    sortKeys_[i] = text::nameSortKey(keyText(i));
  }
  refilter();
}

void ListSection::refilter() {
  visible_.clear();
  const std::string wanted = text::folded(trimBlanks(search_));
  for (std::size_t i = 0; i < folded_.size(); ++i)
    if (wanted.empty() || folded_[i].find(wanted) != std::string::npos) visible_.push_back(i);
  // Stable: items that compare equal keep their stored order either way.
  std::stable_sort(visible_.begin(), visible_.end(), [this](std::size_t a, std::size_t b) {
    return ascending_ ? sortKeys_[a] < sortKeys_[b] : sortKeys_[b] < sortKeys_[a];
  });
  if (onRowsChanged) onRowsChanged();
}

// ---- DictionarySection ------------------------------------------------------

DictionarySection::DictionarySection(PersonalizationStore& store, ListTools tools)
    : store_(store), tools_(std::move(tools)) {
  observer_ = store_.addObserver([this](PersonalSetting field) {
    if (field == PersonalSetting::dictionary) listChanged();
  });
  listChanged();
}

DictionarySection::~DictionarySection() { store_.removeObserver(observer_); }

std::string DictionarySection::detailText(std::size_t stored) const {
  const auto& aliases = entries()[stored].aliases;
  std::string out;
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    if (i) out += ", ";
    out += aliases[i];
  }
  return out;
}

std::string DictionarySection::countLabel() const {
  return localizedFormat(storedCount() == 1 ? "%lld term" : "%lld terms", {std::to_string(storedCount())});
}

std::string DictionarySection::searchableText(std::size_t stored) const {
  const auto& entry = entries()[stored];
  std::string out = entry.term;
  for (const auto& alias : entry.aliases) {
    out += kPartBreak;
    out += alias;
  }
  return out;
}

void DictionarySection::addTerm() {
  editing_ = DictionaryEntry{Uuid::random(), {}, {}};
  sheetChanged();
}

void DictionarySection::editFirst(const std::set<Uuid>& ids) {
  editing_ = firstWithId(entries(), ids);
  sheetChanged();
}

void DictionarySection::closeEditor() {
  if (!editing_) return;
  editing_.reset();
  sheetChanged();
}

void DictionarySection::save(const DictionaryEntry& entry) {
  std::vector<DictionaryEntry> list = entries();
  const std::string key = TransferFormats::matchKey(entry.term);
  auto self = std::find_if(list.begin(), list.end(), [&](const DictionaryEntry& e) { return e.id == entry.id; });
  const bool taken = std::any_of(list.begin(), list.end(), [&](const DictionaryEntry& e) {
    return e.id != entry.id && TransferFormats::matchKey(e.term) == key;
  });
  if (self != list.end() && !taken) {
    *self = entry;
  } else {
    if (self != list.end()) list.erase(self);
    list = TransferFormats::planDictionaryImport(list, {entry}, false).result;
  }
  store_.setDictionary(std::move(list));
  setSelection({selectedAfterSave(entries(), entry, &DictionaryEntry::term)});
}

void DictionarySection::remove(const std::set<Uuid>& ids) {
  store_.editDictionary([&](std::vector<DictionaryEntry>& list) {
    std::erase_if(list, [&](const DictionaryEntry& e) { return ids.count(e.id) > 0; });
  });
  deselect(ids);
}

void DictionarySection::startImport() {
  if (!tools_.panels || importing()) return;
  chooseImportFile(tools_, [this](std::optional<std::filesystem::path> path) {
    if (path && !importing()) importFrom(*path);
  });
}

void DictionarySection::importFrom(const std::filesystem::path& chosen) {
  runImport(tools_.queue, [this, path = chosen, alert = tools_.alert, base = entries()] {
    return readImport<DictionaryEntry>(
        path, base, [](std::string_view bytes) { return TransferFormats::importDictionary(bytes); },
        [](const auto& list, const auto& items, bool replace) {
          return TransferFormats::planDictionaryImport(list, items, replace);
        },
        [this](std::vector<DictionaryEntry> items, std::shared_ptr<ReadyPlans<DictionaryEntry>> ready) {
          PendingImport<DictionaryEntry> pending;
          pending.imported = std::move(items);
          pending.plan = [this, items = pending.imported, ready](bool replace) {
            if (auto plan = ready->take(entries(), replace)) return std::move(*plan);
            return TransferFormats::planDictionaryImport(entries(), items, replace);
          };
          pending_ = std::move(pending);
          sheetChanged();
        },
        [alert](const TransferFormats::ImportError& error) { showImportError(alert, error); });
  });
}

void DictionarySection::applyImport(const TransferFormats::ImportPlan<DictionaryEntry>& plan) {
  store_.setDictionary(plan.result);
  toast(localized("Imported"));
}

void DictionarySection::closeImport() {
  if (!pending_) return;
  pending_.reset();
  sheetChanged();
}

void DictionarySection::exportAs(TransferFormats::FileFormat format, std::function<void(bool)> done) {
  if (!tools_.panels) {
    if (done) done(false);
    return;
  }
  saveWithPanel(*tools_.panels, tools_.over, tools_.alert, TransferFormats::exportDictionary(entries(), format),
                TransferFormats::suggestedDictionaryFileName(), format, std::move(done));
}

// ---- SnippetSection -----------------------------------------------------------

SnippetSection::SnippetSection(PersonalizationStore& store, ListTools tools)
    : store_(store), tools_(std::move(tools)) {
  observer_ = store_.addObserver([this](PersonalSetting field) {
    if (field == PersonalSetting::snippets) listChanged();
  });
  listChanged();
}

SnippetSection::~SnippetSection() { store_.removeObserver(observer_); }

std::string SnippetSection::countLabel() const {
  return localizedFormat(storedCount() == 1 ? "%lld snippet" : "%lld snippets", {std::to_string(storedCount())});
}

std::string SnippetSection::searchableText(std::size_t stored) const {
  return snippets()[stored].trigger + kPartBreak + snippets()[stored].expansion;
}

void SnippetSection::addSnippet() {
  editing_ = Snippet{Uuid::random(), {}, {}};
  sheetChanged();
}

void SnippetSection::editFirst(const std::set<Uuid>& ids) {
  editing_ = firstWithId(snippets(), ids);
  sheetChanged();
}

void SnippetSection::closeEditor() {
  if (!editing_) return;
  editing_.reset();
  sheetChanged();
}

void SnippetSection::save(const Snippet& snippet) {
  std::vector<Snippet> list = snippets();
  const std::string key = TransferFormats::matchKey(snippet.trigger);
  auto self = std::find_if(list.begin(), list.end(), [&](const Snippet& s) { return s.id == snippet.id; });
  if (self != list.end()) {
    *self = snippet;
    std::erase_if(list, [&](const Snippet& s) {
      return s.id != snippet.id && TransferFormats::matchKey(s.trigger) == key;
    });
  } else {
    list = TransferFormats::planSnippetImport(list, {snippet}, false).result;
  }
  store_.setSnippets(std::move(list));
  setSelection({selectedAfterSave(snippets(), snippet, &Snippet::trigger)});
}

void SnippetSection::remove(const std::set<Uuid>& ids) {
  store_.editSnippets([&](std::vector<Snippet>& list) {
    std::erase_if(list, [&](const Snippet& s) { return ids.count(s.id) > 0; });
  });
  deselect(ids);
}

void SnippetSection::copyText(const Uuid& id) {
  if (!tools_.clipboard) return;
  for (const auto& s : snippets())
    if (s.id == id) {
      tools_.clipboard->copy(s.expansion);
      toast(localized("Copied"));
      return;
    }
}

void SnippetSection::startImport() {
  if (!tools_.panels || importing()) return;
  chooseImportFile(tools_, [this](std::optional<std::filesystem::path> path) {
    if (path && !importing()) importFrom(*path);
  });
}

void SnippetSection::importFrom(const std::filesystem::path& chosen) {
  runImport(tools_.queue, [this, path = chosen, alert = tools_.alert, base = snippets()] {
    return readImport<Snippet>(
        path, base, [](std::string_view bytes) { return TransferFormats::importSnippets(bytes); },
        [](const auto& list, const auto& items, bool replace) {
          return TransferFormats::planSnippetImport(list, items, replace);
        },
        [this](std::vector<Snippet> items, std::shared_ptr<ReadyPlans<Snippet>> ready) {
          PendingImport<Snippet> pending;
          pending.imported = std::move(items);
          pending.plan = [this, items = pending.imported, ready](bool replace) {
            if (auto plan = ready->take(snippets(), replace)) return std::move(*plan);
            return TransferFormats::planSnippetImport(snippets(), items, replace);
          };
          pending_ = std::move(pending);
          sheetChanged();
        },
        [alert](const TransferFormats::ImportError& error) { showImportError(alert, error); });
  });
}

void SnippetSection::applyImport(const TransferFormats::ImportPlan<Snippet>& plan) {
  store_.setSnippets(plan.result);
  toast(localized("Imported"));
}

void SnippetSection::closeImport() {
  if (!pending_) return;
  pending_.reset();
  sheetChanged();
}

void SnippetSection::exportAs(TransferFormats::FileFormat format, std::function<void(bool)> done) {
  if (!tools_.panels) {
    if (done) done(false);
    return;
  }
  saveWithPanel(*tools_.panels, tools_.over, tools_.alert, TransferFormats::exportSnippets(snippets(), format),
                TransferFormats::suggestedSnippetsFileName(), format, std::move(done));
}

}  // namespace talvenor
