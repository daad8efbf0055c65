#include "records/calendar.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>

namespace talvenor {

struct Calendar::Zone {
  std::unique_ptr<icu::TimeZone> zone;
};

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// ICU counts milliseconds as a double; the part below a millisecond is kept
// aside so that calendar arithmetic does not round a time.
UDate toUDate(TimePoint t, nanoseconds* below = nullptr) {
  auto ns = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch());
  auto ms = std::chrono::floor<milliseconds>(ns);
  if (below) *below = ns - ms;
  return static_cast<UDate>(ms.count());
}

TimePoint fromUDate(UDate d, nanoseconds below = nanoseconds(0)) {
  // Beyond what a time point holds (about the years 1678 to 2261).
  constexpr double kLimit = 9.2e15;
  if (d <= -kLimit) return TimePoint::min();
  if (d >= kLimit) return TimePoint::max();
  auto ns = milliseconds(static_cast<long long>(d)) + below;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(ns));
}

// A calendar of its own per call: ICU calendars are not shared between threads.
std::unique_ptr<icu::GregorianCalendar> makeCalendar(const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(zone, status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    cal = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), status);
  }
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  return cal;
}

int field(icu::Calendar& cal, UCalendarDateFields f) {
  UErrorCode status = U_ZERO_ERROR;
  int v = cal.get(f, status);
  return U_SUCCESS(status) ? v : 0;
}

void appendOffset(std::string& out, int offsetSeconds) {
  if (offsetSeconds == 0) {
    out += 'Z';
    return;
  }
  int minutes = std::abs(offsetSeconds) / 60;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  out += buf;
}

std::string formatDateTime(int y, int mo, int d, int h, int mi, int s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

}  // namespace

Calendar Calendar::current() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  std::string name;
  if (zone) zone->getID(id).toUTF8String(name);
  return Calendar(name.empty() ? "UTC" : name);
}

Calendar::Calendar(std::string_view timeZoneId) {
  auto zone = std::make_shared<Zone>();
  icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(timeZoneId.data(), timeZoneId.size()));
  zone->zone.reset(icu::TimeZone::createTimeZone(id));
  if (!zone->zone || *zone->zone == icu::TimeZone::getUnknown()) {
    zone->zone.reset(icu::TimeZone::getGMT()->clone());
    zoneId_ = "UTC";
  } else {
    zoneId_ = std::string(timeZoneId);
  }
  zone_ = std::move(zone);
}

Calendar::Parts Calendar::parts(TimePoint t) const {
  auto cal = makeCalendar(*zone_->zone);
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(toUDate(t), status);
  Parts p;
  p.year = field(*cal, UCAL_EXTENDED_YEAR);
  p.month = field(*cal, UCAL_MONTH) + 1;
  p.day = field(*cal, UCAL_DATE);
  p.hour = field(*cal, UCAL_HOUR_OF_DAY);
  p.minute = field(*cal, UCAL_MINUTE);
  p.second = field(*cal, UCAL_SECOND);
  p.utcOffsetSeconds = (field(*cal, UCAL_ZONE_OFFSET) + field(*cal, UCAL_DST_OFFSET)) / 1000;
  return p;
}

TimePoint Calendar::startOfDay(TimePoint t) const {
  auto p = parts(t);
  return startOfDay(p.year, p.month, p.day);
}

TimePoint Calendar::addingDays(TimePoint t, int days) const {
  auto cal = makeCalendar(*zone_->zone);
  UErrorCode status = U_ZERO_ERROR;
  nanoseconds below{0};
  cal->setTime(toUDate(t, &below), status);
  cal->add(UCAL_DATE, days, status);
  UDate d = cal->getTime(status);
  return U_SUCCESS(status) ? fromUDate(d, below) : t;
}

TimePoint Calendar::startOfDay(int year, int month, int day) const {
  auto cal = makeCalendar(*zone_->zone);
  cal->clear();
  cal->set(UCAL_EXTENDED_YEAR, year);
  cal->set(UCAL_MONTH, month - 1);
  cal->set(UCAL_DATE, day);
  cal->set(UCAL_HOUR_OF_DAY, 0);
  UErrorCode status = U_ZERO_ERROR;
  UDate d = cal->getTime(status);
  return fromUDate(U_SUCCESS(status) ? d : 0);
}

std::string dayKey(TimePoint date, const Calendar& calendar) {
  auto p = calendar.parts(date);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

std::string iso8601UTC(TimePoint t) {
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  auto day = floor<days>(secs);
  year_month_day ymd(day);
  hh_mm_ss<seconds> hms(secs - day);
  return formatDateTime(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                        int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count())) +
         "Z";
}

std::string iso8601Local(TimePoint t, const Calendar& calendar) {
  auto p = calendar.parts(std::chrono::floor<std::chrono::seconds>(t));
  std::string out = formatDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second);
  appendOffset(out, p.utcOffsetSeconds);
  return out;
}

std::optional<TimePoint> parseISO8601(std::string_view s) {
  using namespace std::chrono;
  auto number = [&](size_t at, size_t len, int& out) {
    if (at + len > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, sec;
  if (s.size() < 20 || !number(0, 4, y) || s[4] != '-' || !number(5, 2, mo) || s[7] != '-' || !number(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't') || !number(11, 2, h) || s[13] != ':' || !number(14, 2, mi) || s[16] != ':' ||
      !number(17, 2, sec))
    return std::nullopt;
  int offset = 0;
  std::string_view zone = s.substr(19);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !number(20, 2, oh) || zone[3] != ':' ||
        !number(23, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) - seconds(offset);
  // A time point holds about 1677 to 2262; a year beyond would overflow.
  constexpr auto limit = duration_cast<seconds>(TimePoint::duration::max()).count() - 1;
  if (t.time_since_epoch().count() > limit || t.time_since_epoch().count() < -limit) return std::nullopt;
  return TimePoint(duration_cast<TimePoint::duration>(t.time_since_epoch()));
}

}  // namespace talvenor
