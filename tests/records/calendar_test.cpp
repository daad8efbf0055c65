// Days, hours and the ISO forms in pinned time zones, across clock changes.
#include <gtest/gtest.h>

#include "records/calendar.h"
#include "records/fixtures.h"

namespace talvenor {
namespace {

using testing::utc;

TEST(CalendarTest, DaysBeginAtLocalMidnightAndLastAsLongAsTheClockSays) {
  struct Case {
    const char* zone;
    TimePoint at;
    TimePoint dayStart;
    TimePoint nextDay;
    const char* key;
  } cases[] = {
      // An ordinary winter day in Berlin (UTC+1).
      {"Europe/Berlin", utc(2024, 3, 15, 9), utc(2024, 3, 14, 23), utc(2024, 3, 15, 23), "2024-03-15"},
      // The spring change: 23 hours.
      {"Europe/Berlin", utc(2024, 3, 31, 8), utc(2024, 3, 30, 23), utc(2024, 3, 31, 22), "2024-03-31"},
      // The autumn change: 25 hours.
      {"Europe/Berlin", utc(2024, 10, 27, 12), utc(2024, 10, 26, 22), utc(2024, 10, 27, 23), "2024-10-27"},
      // Late evening in New York is already the next day in UTC.
      {"America/New_York", utc(2024, 3, 1, 3), utc(2024, 2, 29, 5), utc(2024, 3, 1, 5), "2024-02-29"},
      // Midnight skipped: the day begins at 01:00 local time.
      {"America/Sao_Paulo", utc(2018, 11, 4, 12), utc(2018, 11, 4, 3), utc(2018, 11, 5, 2), "2018-11-04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Calendar cal(c.zone);
    EXPECT_EQ(dayKey(c.at, cal), c.key);
    EXPECT_EQ(cal.startOfDay(c.at), c.dayStart);
    EXPECT_EQ(cal.startOfDay(cal.addingDays(cal.startOfDay(c.at), 1)), c.nextDay);
    EXPECT_EQ(dayKey(c.nextDay - std::chrono::seconds(1), cal), c.key) << "the last second still belongs to the day";
  }
}

TEST(CalendarTest, AddingDaysKeepsTheWallClockTime) {
  Calendar berlin("Europe/Berlin");
  EXPECT_EQ(berlin.addingDays(utc(2024, 3, 30, 9), 1), utc(2024, 3, 31, 8)) << "10:00 before and after the change";
  EXPECT_EQ(berlin.addingDays(utc(2024, 3, 31, 8), -1), utc(2024, 3, 30, 9));
  EXPECT_EQ(berlin.addingDays(utc(2024, 2, 28, 11), 2), utc(2024, 3, 1, 11)) << "through 29 February";
  Calendar saoPaulo("America/Sao_Paulo");
  EXPECT_EQ(saoPaulo.addingDays(utc(2018, 11, 4, 3), 1), utc(2018, 11, 5, 3)) << "01:00 stays 01:00";
  auto fine = utc(2024, 1, 1, 12) + std::chrono::nanoseconds(123456789);
  EXPECT_EQ(berlin.addingDays(fine, 1) - fine, std::chrono::hours(24)) << "no rounding of the time";
}

TEST(CalendarTest, PartsGiveTheLocalHourAndOffset) {
  Calendar berlin("Europe/Berlin");
  auto winter = berlin.parts(utc(2024, 1, 10, 22, 59, 30));
  EXPECT_EQ(winter.hour, 23);
  EXPECT_EQ(winter.minute, 59);
  EXPECT_EQ(winter.utcOffsetSeconds, 3600);
  auto summer = berlin.parts(utc(2024, 7, 10, 22, 0, 0));
  EXPECT_EQ(summer.day, 11);
  EXPECT_EQ(summer.hour, 0);
  EXPECT_EQ(summer.utcOffsetSeconds, 7200);
}

TEST(CalendarTest, DatesFromComponentsRollOverLikeTheCalendar) {
  Calendar berlin("Europe/Berlin");
  EXPECT_EQ(berlin.startOfDay(2024, 3, 7), utc(2024, 3, 6, 23));
  EXPECT_EQ(berlin.startOfDay(2024, 13, 1), utc(2024, 12, 31, 23)) << "month 13 is January of the next year";
  EXPECT_EQ(berlin.startOfDay(2023, 2, 29), utc(2023, 2, 28, 23)) << "29 February 2023 is 1 March";
}

TEST(CalendarTest, AnUnknownZoneIsUTC) {
  Calendar cal("Not/AZone");
  EXPECT_EQ(cal.timeZoneId(), "UTC");
  EXPECT_EQ(cal.startOfDay(utc(2024, 5, 5, 13)), utc(2024, 5, 5));
}

TEST(CalendarTest, IsoFormsWriteWholeSecondsAndTheOffset) {
  TimePoint t = utc(2026, 3, 5, 14, 7, 9) + std::chrono::milliseconds(999);
  EXPECT_EQ(iso8601UTC(t), "2026-03-05T14:07:09Z");
  EXPECT_EQ(iso8601Local(t, Calendar("Europe/Berlin")), "2026-03-05T15:07:09+01:00");
  EXPECT_EQ(iso8601Local(utc(2026, 7, 5, 14, 7, 9), Calendar("Europe/Berlin")), "2026-07-05T16:07:09+02:00");
  EXPECT_EQ(iso8601Local(t, Calendar("America/St_Johns")), "2026-03-05T10:37:09-03:30");
  EXPECT_EQ(iso8601Local(t, Calendar("UTC")), "2026-03-05T14:07:09Z");
  EXPECT_EQ(iso8601UTC(utc(1999, 12, 31, 23, 59, 59)), "1999-12-31T23:59:59Z");
}

TEST(CalendarTest, IsoParsingTakesTheInternetFormOnly) {
  struct Case {
    const char* text;
    std::optional<TimePoint> expected;
  } cases[] = {
      {"2026-03-05T14:07:09Z", utc(2026, 3, 5, 14, 7, 9)},
      {"2026-03-05T15:07:09+01:00", utc(2026, 3, 5, 14, 7, 9)},
      {"2026-03-05T10:37:09-03:30", utc(2026, 3, 5, 14, 7, 9)},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29)},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2026-03-05 14:07:09Z", std::nullopt},
      {"2026-03-05T14:07:09", std::nullopt},
      {"2026-03-05T14:07:09.5Z", std::nullopt},
      {"2026-03-05T25:07:09Z", std::nullopt},
      {"2026-3-5T14:07:09Z", std::nullopt},
      {"", std::nullopt},
      // Beyond the years a time point holds: refused, not overflowed.
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"2262-04-12T00:00:00Z", std::nullopt},
      {"2262-04-10T00:00:00Z", utc(2262, 4, 10)},
      {"1677-09-22T00:00:00Z", utc(1677, 9, 22)},
  };
  for (const auto& c : cases) EXPECT_EQ(parseISO8601(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace talvenor
