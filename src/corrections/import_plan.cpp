#include "corrections/import_plan.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "records/blanks.h"
#include "text/text.h"

namespace talvenor::TransferFormats {
namespace {

// Canonical caseless form: decomposed before folding, so that every
// canonically equivalent spelling folds alike.
std::string caseless(std::string_view text) { return text::nfc(text::caseFolded(text::nfd(text))); }

std::set<std::string> lowercasedSet(const std::vector<std::string>& aliases) {
  std::set<std::string> out;
  for (const auto& a : aliases) out.insert(text::nfc(text::lowercased(a)));
  return out;
}

// The first index per key; keys are worked out once per item rather than
// once per comparison, so large imports stay linear.
class KeyIndex {
 public:
  std::ptrdiff_t find(const std::string& key) const {
    auto it = first_.find(key);
    return it == first_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  void add(std::string key, size_t index) { first_.emplace(std::move(key), index); }

 private:
  std::unordered_map<std::string, size_t> first_;
};

template <class Item, class KeyOf>
std::vector<std::string> keysOf(const std::vector<Item>& items, KeyOf keyOf) {
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back(matchKey(keyOf(item)));
  return keys;
}

KeyIndex indexOf(const std::vector<std::string>& keys) {
  KeyIndex index;
  for (size_t i = 0; i < keys.size(); ++i) index.add(keys[i], i);
  return index;
}

std::int64_t countUnmatched(const std::vector<std::string>& existingKeys, const std::vector<std::string>& incomingKeys) {
  std::unordered_set<std::string> incoming(incomingKeys.begin(), incomingKeys.end());
  std::int64_t n = 0;
  for (const auto& k : existingKeys) n += incoming.count(k) == 0;
  return n;
}

// The ids the result holds. An incoming item whose id another item of the
// result already has gets a new one: sync and the editors tell items apart
// by their ids, and a backup entry that matches nothing by its term may still
// carry the id of a stored entry.
class IdClaims {
 public:
  void claim(const Uuid& id) { ids_.insert(id); }
  template <class Item>
  Item claimed(Item item) {
    while (!ids_.insert(item.id).second) item.id = Uuid::random();
    return item;
  }

 private:
  std::unordered_set<Uuid> ids_;
};

template <class Item>
IdClaims claimsOf(const std::vector<Item>& items) {
  IdClaims claims;
  for (const auto& item : items) claims.claim(item.id);
  return claims;
}

const std::string& termOf(const DictionaryEntry& e) { return e.term; }
const std::string& triggerOf(const Snippet& s) { return s.trigger; }

}  // namespace

std::string matchKey(std::string_view text) { return caseless(trimBlanks(text)); }

std::vector<std::string> mergeAliases(const std::vector<std::string>& base, const std::vector<std::string>& toAdd) {
  std::vector<std::string> out = base;
  std::unordered_set<std::string> held;
  for (const auto& a : out) held.insert(caseless(a));
  for (const auto& a : toAdd) {
    if (held.insert(caseless(a)).second) out.push_back(a);
  }
  return out;
}

std::vector<DictionaryEntry> dedupeEntries(const std::vector<DictionaryEntry>& entries) {
  std::vector<DictionaryEntry> out;
  KeyIndex index;
  for (const auto& e : entries) {
    std::string key = matchKey(e.term);
    if (auto i = index.find(key); i >= 0) {
      out[static_cast<size_t>(i)].aliases = mergeAliases(out[static_cast<size_t>(i)].aliases, e.aliases);
      continue;
    }
    index.add(std::move(key), out.size());
    out.push_back(e);
  }
  return out;
}

ImportPlan<DictionaryEntry> planDictionaryImport(const std::vector<DictionaryEntry>& existing,
                                                 const std::vector<DictionaryEntry>& incoming, bool replace) {
  ImportPlan<DictionaryEntry> plan;
  const std::vector<DictionaryEntry> entries = dedupeEntries(incoming);
  const std::vector<std::string> existingKeys = keysOf(existing, termOf);
  const std::vector<std::string> incomingKeys = keysOf(entries, termOf);
  const KeyIndex existingIndex = indexOf(existingKeys);

  if (!replace) {
    plan.result = existing;
    IdClaims ids = claimsOf(existing);
    for (size_t n = 0; n < entries.size(); ++n) {
      const DictionaryEntry& entry = entries[n];
      // New entries are never found again: the incoming keys are distinct.
      auto i = existingIndex.find(incomingKeys[n]);
      if (i < 0) {
        plan.result.push_back(ids.claimed(entry));
        plan.added.push_back(plan.result.back());
        continue;
      }
      DictionaryEntry& stored = plan.result[static_cast<size_t>(i)];
      auto merged = mergeAliases(stored.aliases, entry.aliases);
      if (merged.size() <= stored.aliases.size()) {
        ++plan.unchanged;
      } else {
        stored.aliases = std::move(merged);
        plan.updated.push_back(stored);
      }
    }
    return plan;
  }

  // Matched entries keep the stored ids wherever they stand in the list.
  IdClaims ids;
  for (const auto& key : incomingKeys)
    if (auto i = existingIndex.find(key); i >= 0) ids.claim(existing[static_cast<size_t>(i)].id);
  for (size_t n = 0; n < entries.size(); ++n) {
    const DictionaryEntry& entry = entries[n];
    auto i = existingIndex.find(incomingKeys[n]);
    DictionaryEntry stored = entry;
    if (i < 0) {
      plan.result.push_back(ids.claimed(stored));
      plan.added.push_back(plan.result.back());
      continue;
    }
    const DictionaryEntry& match = existing[static_cast<size_t>(i)];
    stored.id = match.id;
    plan.result.push_back(stored);
    if (lowercasedSet(match.aliases) == lowercasedSet(entry.aliases) && text::canonicallyEqual(match.term, entry.term))
      ++plan.unchanged;
    else
      plan.updated.push_back(stored);
  }
  plan.removed = countUnmatched(existingKeys, incomingKeys);
  return plan;
}

ImportPlan<Snippet> planSnippetImport(const std::vector<Snippet>& existing, const std::vector<Snippet>& incoming,
                                      bool replace) {
  // The last of several snippets with one key wins, at the first one's place.
  std::vector<Snippet> snippets;
  std::vector<std::string> incomingKeys;
  {
    KeyIndex index;
    for (const auto& s : incoming) {
      std::string key = matchKey(s.trigger);
      if (auto i = index.find(key); i >= 0) {
        snippets[static_cast<size_t>(i)] = s;
        continue;
      }
      index.add(key, snippets.size());
      incomingKeys.push_back(std::move(key));
      snippets.push_back(s);
    }
  }
  const std::vector<std::string> existingKeys = keysOf(existing, triggerOf);
  const KeyIndex existingIndex = indexOf(existingKeys);

  ImportPlan<Snippet> plan;
  IdClaims ids;
  if (!replace) {
    plan.result = existing;
    ids = claimsOf(existing);
  } else {
    for (const auto& key : incomingKeys)
      if (auto i = existingIndex.find(key); i >= 0) ids.claim(existing[static_cast<size_t>(i)].id);
  }
  for (size_t n = 0; n < snippets.size(); ++n) {
    const Snippet& snippet = snippets[n];
    auto i = existingIndex.find(incomingKeys[n]);
    if (replace && i >= 0) {
      Snippet stored = snippet;
      stored.id = existing[static_cast<size_t>(i)].id;
      plan.result.push_back(std::move(stored));
    } else if (i >= 0) {
      // In merge mode the result starts as the existing list, so the first
      // match there is the first match in the result.
      plan.result[static_cast<size_t>(i)].expansion = snippet.expansion;
    } else {
      plan.result.push_back(ids.claimed(snippet));
    }
    if (i < 0)
      plan.added.push_back(plan.result.back());
    else if (text::canonicallyEqual(existing[static_cast<size_t>(i)].expansion, snippet.expansion))
      ++plan.unchanged;
    else
      plan.updated.push_back(snippet);
  }
  if (replace) plan.removed = countUnmatched(existingKeys, incomingKeys);
  return plan;
}

}  // namespace talvenor::TransferFormats
