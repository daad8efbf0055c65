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

#include "core/base/clock.h"
#include "core/types/uuid.h"
#include "records/calendar.h"
#include "records/history_item.h"

namespace talvenor {

template <class J>
class FieldReader {
 public:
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
    const J* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) return wrongType(key, "a string");
    return v->template get<std::string>();
  }
  std::optional<bool> optionalBool(const char* key) {
    const J* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) return wrongType(key, "a Boolean");
    return v->template get<bool>();
  }
  std::optional<double> optionalNumber(const char* key) {
    const J* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) return wrongType(key, "a number");
    return v->template get<double>();
  }
  // A whole number; a number with a fraction or out of range fails.
  std::optional<std::int64_t> optionalInteger(const char* key) {
    const J* v = find(key);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return v->template get<std::int64_t>();
    if (v->is_number_unsigned()) {
      auto u = v->template get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(u);
    } else if (v->is_number_float()) {
      double d = v->template get<double>();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    return wrongType(key, "a whole number");
  }
  std::optional<TimePoint> optionalDate(const char* key, DateForm form) {
    const J* v = find(key);
    if (!v) return std::nullopt;
    if (form == DateForm::iso8601) {
      if (!v->is_string()) return wrongType(key, "an ISO 8601 date");
      auto t = parseISO8601(v->template get_ref<const std::string&>());
      if (!t) return wrongType(key, "an ISO 8601 date");
      return t;
    }
    if (!v->is_number()) return wrongType(key, "a date number");
    double s = v->template get<double>();
    // Beyond the time points the program can hold (about 1700 to 2250).
    if (!std::isfinite(s) || std::fabs(s) > 7.0e9) return wrongType(key, "a date number");
    return fromReferenceDate(s);
  }

 private:
  const J* find(const char* key) {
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

}  // namespace talvenor
