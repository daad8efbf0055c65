#pragma once
// Calendar days and dates of the records: the Gregorian calendar in one time
// zone (ICU's time-zone data, so a test can pin any zone), the day key that
// names a day, and the ISO-8601 forms of exports and sync files.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvenor {

using TimePoint = std::chrono::system_clock::time_point;

class Calendar {
 public:
  // The user's time zone as the system reports it now (TZ, /etc/localtime).
  static Calendar current();
  // An IANA zone such as "Europe/Berlin"; an unknown name gives UTC.
  explicit Calendar(std::string_view timeZoneId);

  struct Parts {
    int year = 0;
    int month = 0;  // 1 ... 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int utcOffsetSeconds = 0;  // of the zone at that moment, daylight saving included
  };
  Parts parts(TimePoint t) const;

  // The first moment of the day of `t` (days of 23 or 25 hours included; a
  // day whose midnight is skipped begins at the change).
  TimePoint startOfDay(TimePoint t) const;
  // The same wall-clock time `days` calendar days later (or earlier).
  TimePoint addingDays(TimePoint t, int days) const;
  // The start of that day; out-of-range components roll over (month 13 is
  // January of the next year).
  TimePoint startOfDay(int year, int month, int day) const;

  const std::string& timeZoneId() const { return zoneId_; }

 private:
  struct Zone;
  std::shared_ptr<const Zone> zone_;
  std::string zoneId_;
};

// "%04d-%02d-%02d" of the date's year, month and day in the calendar.
std::string dayKey(TimePoint date, const Calendar& calendar);

// "2026-03-05T14:07:09Z": UTC, whole seconds (the fraction is dropped).
std::string iso8601UTC(TimePoint t);
// The same in the calendar's zone with its offset ("+01:00"), or "Z" when
// the offset is zero.
std::string iso8601Local(TimePoint t, const Calendar& calendar);
// Reads the internet form with whole seconds and "Z" or "+hh:mm"/"-hh:mm".
std::optional<TimePoint> parseISO8601(std::string_view text);

}  // namespace talvenor
