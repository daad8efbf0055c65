#include "cleanup/style_catalog.h"

#include <algorithm>

#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "text/text.h"

namespace talvenor {
namespace {

// A failure anywhere makes the whole file unusable.
struct Malformed {};

const Json& requiredField(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) throw Malformed{};
  return *it;
}

const Json* optionalField(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string textValue(const Json& value) {
  if (!value.is_string()) throw Malformed{};
  return value.get<std::string>();
}

std::vector<std::string> texts(const Json& value) {
  if (!value.is_array()) throw Malformed{};
  std::vector<std::string> out;
  for (const auto& item : value) out.push_back(textValue(item));
  return out;
}

std::map<std::string, std::string> textMap(const Json& value) {
  if (!value.is_object()) throw Malformed{};
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : value.items()) out[key] = textValue(item);
  return out;
}

StyleCatalog::Category decodeCategory(const Json& value) {
  if (!value.is_object()) throw Malformed{};
  StyleCatalog::Category c;
  c.label = textMap(requiredField(value, "label"));
  c.bundleIds = texts(requiredField(value, "bundleIds"));
  c.styles = textMap(requiredField(value, "styles"));
  c.defaultLevel = textValue(requiredField(value, "default"));
  if (auto* v = optionalField(value, "browserBundleIds")) c.browserBundleIds = texts(*v);
  if (auto* v = optionalField(value, "windowTitlePatterns")) c.windowTitlePatterns = texts(*v);
  if (auto* v = optionalField(value, "layout")) c.layout = textValue(*v);
  if (auto* v = optionalField(value, "editorBundleIds")) c.editorBundleIds = texts(*v);
  if (auto* v = optionalField(value, "terminalBundleIds")) c.terminalBundleIds = texts(*v);
  if (auto* v = optionalField(value, "agentTitlePatterns")) c.agentTitlePatterns = texts(*v);
  if (auto* v = optionalField(value, "package")) c.package = textValue(*v);
  if (auto* v = optionalField(value, "levelLabels")) {
    if (!v->is_object()) throw Malformed{};
    for (const auto& [level, labels] : v->items()) c.levelLabels[level] = textMap(labels);
  }
  if (auto* v = optionalField(value, "output")) c.output = textValue(*v);
  return c;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string interfaceLanguageKey() { return interfaceLanguage() == AppLanguage::en ? "en" : "de"; }

}  // namespace

std::string title(StyleLevel level) {
  switch (level) {
    case StyleLevel::formal: return localized("Formal");
    case StyleLevel::casual: return localized("Casual");
    case StyleLevel::veryCasual: return localized("Very casual");
  }
  return localized("Casual");
}

const std::vector<std::string>& StyleCatalog::standardOrder() {
  static const std::vector<std::string> order = {"email", "chat", "code", "document", "medical", "legal", "other"};
  return order;
}

StyleCatalog::StyleCatalog(Categories categories, std::vector<std::string> remoteClients)
    : categories_(std::move(categories)), remoteClients_(std::move(remoteClients)) {}

StyleCatalog StyleCatalog::load(const std::filesystem::path& bundle) {
  std::error_code ec;
  for (const auto& path : {bundle / "prompts" / "styles.json", bundle / "styles.json"}) {
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    const auto bytes = readWholeFile(path);
    if (!bytes) return {};
    return decode(*bytes).value_or(StyleCatalog{});
  }
  return {};
}

std::optional<StyleCatalog> StyleCatalog::decode(std::string_view json) {
  const Json parsed = Json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  try {
    const Json& categories = requiredField(parsed, "categories");
    if (!categories.is_object()) return std::nullopt;
    Categories decoded;
    for (const auto& [key, value] : categories.items()) decoded[key] = decodeCategory(value);
    std::vector<std::string> remote;
    if (auto* v = optionalField(parsed, "remoteClients")) remote = texts(*v);
    return StyleCatalog(std::move(decoded), std::move(remote));
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

std::vector<std::string> StyleCatalog::orderedKeys(const Categories& categories) {
  auto rank = [](const std::string& key) {
    const auto& order = standardOrder();
    const auto it = std::find(order.begin(), order.end(), key);
    return it == order.end() ? 99 : static_cast<int>(it - order.begin());
  };
  std::vector<std::string> keys;
  for (const auto& [key, category] : categories) keys.push_back(key);
  // The map is sorted by key, so a stable sort by rank orders the others by key.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  return keys;
}

std::vector<std::string> StyleCatalog::visibleCategories(const std::set<std::string>& packages,
                                                         const Categories& categories) {
  std::vector<std::string> out;
  for (const auto& key : orderedKeys(categories)) {
    const auto& package = categories.at(key).package;
    if (!package || packages.count(*package)) out.push_back(key);
  }
  return out;
}

std::vector<std::string> StyleCatalog::visibleCategories(const std::set<std::string>& packages) const {
  return visibleCategories(packages, categories_);
}

const StyleCatalog::Category* StyleCatalog::find(const std::string& key) const {
  const auto it = categories_.find(key);
  return it == categories_.end() ? nullptr : &it->second;
}

std::string StyleCatalog::category(const std::optional<std::string>& bundleId) const {
  if (!bundleId) return kDefaultCategory;
  for (const auto& key : orderedKeys(categories_)) {
    if (contains(categories_.at(key).bundleIds, *bundleId)) return key;
  }
  return kDefaultCategory;
}

std::string StyleCatalog::category(const std::optional<std::string>& bundleId,
                                   const std::optional<std::string>& windowTitle) const {
  const std::string listed = category(bundleId);
  if (listed != kDefaultCategory || !bundleId) return listed;
  if (windowTitle) {
    const std::string lowered = text::lowercased(*windowTitle);
    for (const auto& key : orderedKeys(categories_)) {
      const Category& c = categories_.at(key);
      if (!contains(c.browserBundleIds, *bundleId)) continue;
      for (const auto& pattern : c.windowTitlePatterns) {
        if (lowered.find(text::lowercased(pattern)) != std::string::npos) return key;
      }
    }
  }
  return listed;
}

std::string StyleCatalog::resolvedCategory(const std::optional<std::string>& bundleId,
                                           const std::string& catalogueCategory,
                                           const std::map<std::string, std::string>& assignments,
                                           const std::set<std::string>& packages) const {
  if (bundleId) {
    if (const auto it = assignments.find(*bundleId); it != assignments.end()) {
      const auto visible = visibleCategories(packages);
      if (contains(visible, it->second)) return it->second;
    }
  }
  std::vector<std::string> professions;
  for (const char* p : {"medical", "legal"}) {
    if (packages.count(p)) professions.push_back(p);
  }
  if (bundleId && contains(remoteClients_, *bundleId) && professions.size() == 1) return professions.front();
  return catalogueCategory;
}

bool StyleCatalog::isBrowser(const std::optional<std::string>& bundleId) const {
  if (!bundleId) return false;
  for (const auto& [key, c] : categories_) {
    if (contains(c.browserBundleIds, *bundleId)) return true;
  }
  return false;
}

std::set<std::string> StyleCatalog::allBrowserBundleIds() const {
  std::set<std::string> out;
  for (const auto& [key, c] : categories_) out.insert(c.browserBundleIds.begin(), c.browserBundleIds.end());
  return out;
}

bool StyleCatalog::isRemoteClient(const std::optional<std::string>& bundleId) const {
  return bundleId && contains(remoteClients_, *bundleId);
}

std::optional<StyleCatalog::CodingTool> StyleCatalog::codingTool(const std::optional<std::string>& bundleId) const {
  if (!bundleId) return std::nullopt;
  for (const auto& [key, c] : categories_) {
    if (contains(c.terminalBundleIds, *bundleId)) return CodingTool::terminal;
  }
  for (const auto& [key, c] : categories_) {
    if (contains(c.editorBundleIds, *bundleId)) return CodingTool::editor;
  }
  return std::nullopt;
}

bool StyleCatalog::isAgentWindow(const std::optional<std::string>& windowTitle) const {
  if (!windowTitle) return false;
  const std::string lowered = text::lowercased(*windowTitle);
  for (const auto& [key, c] : categories_) {
    for (const auto& pattern : c.agentTitlePatterns) {
      if (lowered.find(text::lowercased(pattern)) != std::string::npos) return true;
    }
  }
  return false;
}

std::string StyleCatalog::instruction(const std::string& key, StyleLevel level, bool includeLayout) const {
  const std::string levelName(toString(level));
  std::string sentence = kFallbackStyle;
  const Category* own = find(key);
  if (own && own->styles.count(levelName)) {
    sentence = own->styles.at(levelName);
  } else if (const Category* other = find(kDefaultCategory); other && other->styles.count(levelName)) {
    sentence = other->styles.at(levelName);
  }
  if (level != StyleLevel::veryCasual && includeLayout && own && own->layout) sentence += " " + *own->layout;
  return sentence;
}

StyleLevel StyleCatalog::defaultLevel(const std::string& key) const {
  const Category* c = find(key);
  if (c && c->defaultLevel == "formal") return StyleLevel::formal;
  if (c && c->defaultLevel == "veryCasual") return StyleLevel::veryCasual;
  return StyleLevel::casual;
}

OutputFormat StyleCatalog::outputFormat(const std::string& key) const {
  const Category* c = find(key);
  if (c && c->output == "rich") return OutputFormat::rich;
  if (c && c->output == "plainUppercase") return OutputFormat::plainUppercase;
  return OutputFormat::plain;
}

std::string StyleCatalog::label(const std::string& key) const {
  const Category* c = find(key);
  if (!c) return key;
  if (auto it = c->label.find(interfaceLanguageKey()); it != c->label.end()) return it->second;
  if (auto it = c->label.find("en"); it != c->label.end()) return it->second;
  return key;
}

std::string StyleCatalog::englishLabel(const std::string& key) const {
  const Category* c = find(key);
  if (!c) return key;
  if (auto it = c->label.find("en"); it != c->label.end()) return it->second;
  return key;
}

std::string StyleCatalog::levelLabel(StyleLevel level, const std::string& key) const {
  if (const Category* c = find(key)) {
    if (auto labels = c->levelLabels.find(std::string(toString(level))); labels != c->levelLabels.end()) {
      if (auto it = labels->second.find(interfaceLanguageKey()); it != labels->second.end()) return it->second;
    }
  }
  return title(level);
}

}  // namespace talvenor
