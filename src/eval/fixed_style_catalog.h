#pragma once
// A style catalogue held as plain data, with the catalogue's lookups and
// fallbacks: the stand-in until the clean-up subsystem's catalogue is wired,
// and the catalogue the tests describe.
#include <map>
#include <optional>
#include <string>

#include "eval/eval_services.h"

namespace talvenor::eval {

class FixedStyleCatalog final : public StyleCatalogView {
 public:
  struct Category {
    std::map<std::string, std::string> label;   // by language code
    std::map<std::string, std::string> styles;  // by level name
    std::string defaultLevel;                   // level name as written
    std::optional<std::string> layout;
  };

  FixedStyleCatalog() = default;
  explicit FixedStyleCatalog(std::map<std::string, Category> categories) : categories_(std::move(categories)) {}

  std::vector<std::string> orderedKeys() const override;
  bool hasCategory(const std::string& key) const override { return categories_.count(key) > 0; }
  bool hasLayout(const std::string& key) const override;
  std::string englishLabel(const std::string& key) const override;
  StyleLevel defaultLevel(const std::string& key) const override;
  std::string instruction(const std::string& key, StyleLevel level, bool appendLayout) const override;

 private:
  std::map<std::string, Category> categories_;
};

}  // namespace talvenor::eval
