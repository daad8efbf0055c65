#pragma once
// The switches of the evaluation modes: environment variables read through
// one lookup, so tests hand in a table instead of changing the process
// environment. An on/off switch is on only for exactly "1"; a text switch is
// set whenever the variable exists, the empty text included.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace talvenor::eval {

class Environment {
 public:
  using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

  explicit Environment(Lookup lookup) : lookup_(std::move(lookup)) {}
  // The process environment.
  static Environment process();
  // A fixed table (tests).
  static Environment of(std::map<std::string, std::string> values);

  std::optional<std::string> value(const std::string& name) const { return lookup_(name); }
  bool isSet(const std::string& name) const { return value(name).has_value(); }
  bool isOn(const std::string& name) const { return value(name) == std::optional<std::string>("1"); }

 private:
  Lookup lookup_;
};

}  // namespace talvenor::eval
