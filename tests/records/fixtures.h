#pragma once
// Small builders shared by the record tests.
#include <chrono>
#include <string>

#include "records/calendar.h"
#include "records/history_item.h"

namespace talvenor::testing {

// A moment given in UTC.
inline TimePoint utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  using namespace std::chrono;
  auto t = sys_days(year_month_day{year(y), month(unsigned(mo)), day(unsigned(d))}) + hours(h) + minutes(mi) +
           seconds(s);
  return TimePoint(duration_cast<TimePoint::duration>(t.time_since_epoch()));
}

inline TimePoint daysBefore(TimePoint t, double days) {
  return t - std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(days * 86400.0));
}

inline HistoryItem historyItem(TimePoint date, std::string finalText, std::string appName = "Mail") {
  HistoryItem item;
  item.id = Uuid::random();
  item.date = date;
  item.modifiedAt = date;
  item.rawText = "raw " + finalText;
  item.finalText = std::move(finalText);
  item.appName = std::move(appName);
  return item;
}

}  // namespace talvenor::testing
