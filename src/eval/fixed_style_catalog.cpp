#include "eval/fixed_style_catalog.h"

#include <algorithm>

namespace talvenor::eval {

namespace {

int standardRank(const std::string& key) {
  static const char* order[] = {"email", "chat", "code", "document", "medical", "legal", "other"};
  for (int i = 0; i < 7; ++i) {
    if (key == order[i]) return i;
  }
  return 99;
}

}  // namespace

std::vector<std::string> FixedStyleCatalog::orderedKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, category] : categories_) keys.push_back(key);  // sorted by key
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return standardRank(a) < standardRank(b); });
  return keys;
}

bool FixedStyleCatalog::hasLayout(const std::string& key) const {
  const auto it = categories_.find(key);
  return it != categories_.end() && it->second.layout.has_value();
}

std::string FixedStyleCatalog::englishLabel(const std::string& key) const {
  const auto it = categories_.find(key);
  if (it == categories_.end()) return key;
  const auto label = it->second.label.find("en");
  return label == it->second.label.end() ? key : label->second;
}

StyleLevel FixedStyleCatalog::defaultLevel(const std::string& key) const {
  const auto it = categories_.find(key);
  if (it == categories_.end()) return StyleLevel::casual;
  if (it->second.defaultLevel == "formal") return StyleLevel::formal;
  if (it->second.defaultLevel == "veryCasual") return StyleLevel::veryCasual;
  return StyleLevel::casual;
}

std::string FixedStyleCatalog::instruction(const std::string& key, StyleLevel level, bool appendLayout) const {
  const std::string levelName(toString(level));
  auto sentenceOf = [&](const std::string& categoryKey) -> std::optional<std::string> {
    const auto it = categories_.find(categoryKey);
    if (it == categories_.end()) return std::nullopt;
    const auto style = it->second.styles.find(levelName);
    if (style == it->second.styles.end()) return std::nullopt;
    return style->second;
  };
  std::string sentence = sentenceOf(key).value_or(sentenceOf("other").value_or("Clear and natural."));
  const auto it = categories_.find(key);
  if (level != StyleLevel::veryCasual && appendLayout && it != categories_.end() && it->second.layout) {
    sentence += " " + *it->second.layout;
  }
  return sentence;
}

}  // namespace talvenor::eval
