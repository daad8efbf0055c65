#pragma once
// Reads the fields of one record object with the decoding rules of the
// records: a required key must be present with its type; an optional key
// that is absent or null gives none; a present key of another type fails the
// record. The first failure is kept, naming the key but never its value.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/json_io.h"
#include "core/types/uuid.h"
#include "records/calendar.h"
#include "records/history_item.h"

namespace talvenor {

// J is a JSON object type: nlohmann's, or ScalarObject below.
template <class J>
class FieldReader {
 public:
  using Value = typename J::value_type;

  FieldReader(const J& object, std::string* why) : object_(object), why_(why) {}

  bool ok() const { return ok_; }
  void fail(const std::string& reason) {
    if (!ok_) return;
    ok_ = false;
    if (why_) *why_ = reason;
  }

  bool isObject() {
    if (!object_.is_object()) fail("not an object");
    return ok_;
  }

  std::optional<std::string> string(const char* key) { return required(key, optionalString(key)); }
  std::optional<double> number(const char* key) { return required(key, optionalNumber(key)); }
  std::optional<std::int64_t> integer(const char* key) { return required(key, optionalInteger(key)); }
  std::optional<Uuid> uuid(const char* key) {
    auto text = string(key);
    if (!text) return std::nullopt;
    auto id = Uuid::parse(*text);
    if (!id) fail("key \"" + std::string(key) + "\" is not a UUID");
    return id;
  }
  std::optional<TimePoint> date(const char* key, DateForm form) { return required(key, optionalDate(key, form)); }

  std::optional<std::string> optionalString(const char* key) {
    const Value* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) return wrongType(key, "a string");
    return v->template get<std::string>();
  }
  std::optional<bool> optionalBool(const char* key) {
    const Value* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) return wrongType(key, "a Boolean");
    return v->template get<bool>();
  }
  std::optional<double> optionalNumber(const char* key) {
    const Value* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) return wrongType(key, "a number");
    return v->template get<double>();
  }
  // A whole number; a number with a fraction or out of range fails.
  std::optional<std::int64_t> optionalInteger(const char* key) {
    const Value* v = find(key);
    if (!v) return std::nullopt;
    if (auto n = jsonWholeNumber(*v)) return n;
    return wrongType(key, "a whole number");
  }
  std::optional<TimePoint> optionalDate(const char* key, DateForm form) {
    const Value* v = find(key);
    if (!v) return std::nullopt;
    if (form == DateForm::iso8601) {
      if (!v->is_string()) return wrongType(key, "an ISO 8601 date");
      auto t = parseISO8601(v->template get_ref<const std::string&>());
      if (!t) return wrongType(key, "an ISO 8601 date");
      return t;
    }
    if (!v->is_number()) return wrongType(key, "a date number");
    auto t = storedReferenceDate(v->template get<double>());
    if (!t) return wrongType(key, "a date number");
    return t;
  }

 private:
  const Value* find(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  template <class T>
  std::optional<T> required(const char* key, std::optional<T> value) {
    if (!value && ok_) fail("key \"" + std::string(key) + "\" is missing");
    return value;
  }
  std::nullopt_t wrongType(const char* key, const char* what) {
    fail("key \"" + std::string(key) + "\" is not " + what);
    return std::nullopt;
  }

  const J& object_;
  std::string* why_;
  bool ok_ = true;
};

// One value of a record read event by event: a scalar, or a marker for an
// object or list (which no record field accepts).
struct Scalar {
  enum class Kind { null, boolean, integer, unsignedInteger, floating, string, compound };
  Kind kind = Kind::null;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string s;

  bool is_null() const { return kind == Kind::null; }
  bool is_string() const { return kind == Kind::string; }
  bool is_boolean() const { return kind == Kind::boolean; }
  bool is_number_integer() const { return kind == Kind::integer; }
  bool is_number_unsigned() const { return kind == Kind::unsignedInteger; }
  bool is_number_float() const { return kind == Kind::floating; }
  bool is_number() const { return is_number_integer() || is_number_unsigned() || is_number_float(); }

  template <class T>
  T get() const {
    if constexpr (std::is_same_v<T, std::string>) return s;
    else if constexpr (std::is_same_v<T, bool>) return b;
    else if constexpr (std::is_same_v<T, double>) {
      return kind == Kind::integer ? static_cast<double>(i) : kind == Kind::unsignedInteger ? static_cast<double>(u) : d;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) return u;
    else return kind == Kind::integer ? static_cast<T>(i) : kind == Kind::unsignedInteger ? static_cast<T>(u) : static_cast<T>(d);
  }
  template <class T>
  const std::string& get_ref() const {
    return s;
  }
};

// The top-level keys of one record object, in file order. Clearing keeps
// the slots and their strings' memory for the next record, so reading a
// long list allocates little beyond the records themselves.
class ScalarObject {
 public:
  using value_type = Scalar;

  bool is_object() const { return true; }
  const Scalar* find(const char* key) const {
    // The last of repeated keys counts, as in a parsed object.
    for (size_t i = size_; i-- > 0;)
      if (fields_[i].first == key) return &fields_[i].second;
    return nullptr;
  }
  const Scalar* end() const { return nullptr; }
  Scalar& add(std::string_view key) {
    if (size_ == fields_.size()) fields_.emplace_back();
    auto& slot = fields_[size_++];
    slot.first.assign(key);
    slot.second.kind = Scalar::Kind::null;
    return slot.second;
  }
  void clear() { size_ = 0; }

 private:
  std::vector<std::pair<std::string, Scalar>> fields_;
  size_t size_ = 0;
};

}  // namespace talvenor
