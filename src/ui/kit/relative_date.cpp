#include "ui/kit/relative_date.h"

#include <cmath>

namespace talvenor {
namespace {

enum class Unit { second, minute, hour, day, week, month, year };

struct Words {
  const char* one;
  const char* many;
};

// English: "1 minute ago" / "in 2 minutes". German: "vor 1 Minute" / "in 2 Minuten"; the
// dative plural ("vor 2 Tagen") differs from the plain one ("in 2 Tagen").
Words english(Unit u) {
  switch (u) {
    case Unit::second: return {"second", "seconds"};
    case Unit::minute: return {"minute", "minutes"};
    case Unit::hour: return {"hour", "hours"};
    case Unit::day: return {"day", "days"};
    case Unit::week: return {"week", "weeks"};
    case Unit::month: return {"month", "months"};
    case Unit::year: return {"year", "years"};
  }
  return {"", ""};
}

Words german(Unit u) {
  switch (u) {
    case Unit::second: return {"Sekunde", "Sekunden"};
    case Unit::minute: return {"Minute", "Minuten"};
    case Unit::hour: return {"Stunde", "Stunden"};
    case Unit::day: return {"Tag", "Tagen"};
    case Unit::week: return {"Woche", "Wochen"};
    case Unit::month: return {"Monat", "Monaten"};
    case Unit::year: return {"Jahr", "Jahren"};
  }
  return {"", ""};
}

}  // namespace

std::string relativeDate(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                         AppLanguage language) {
  const double seconds = std::chrono::duration<double>(date - now).count();
  const bool past = seconds < 0;
  const double span = std::fabs(seconds);
  const bool de = language == AppLanguage::de;
  if (span < 1) return de ? "jetzt" : "now";

  Unit unit;
  long count;
  if (span < 60) {
    unit = Unit::second;
    count = static_cast<long>(span);
  } else if (span < 3600) {
    unit = Unit::minute;
    count = static_cast<long>(span / 60);
  } else if (span < 86400) {
    unit = Unit::hour;
    count = static_cast<long>(span / 3600);
  } else if (span < 7 * 86400) {
    unit = Unit::day;
    count = static_cast<long>(span / 86400);
  } else if (span < 30 * 86400) {
    unit = Unit::week;
    count = static_cast<long>(span / (7 * 86400));
  } else if (span < 365 * 86400) {
    unit = Unit::month;
    count = static_cast<long>(span / (30 * 86400));
  } else {
    unit = Unit::year;
    count = static_cast<long>(span / (365 * 86400));
  }

  if (count == 1) {
    switch (unit) {
      case Unit::day: return de ? (past ? "gestern" : "morgen") : (past ? "yesterday" : "tomorrow");
      case Unit::week:
        return de ? (past ? "letzte Woche" : "nächste Woche") : (past ? "last week" : "next week");
      case Unit::month:
        return de ? (past ? "letzten Monat" : "nächsten Monat") : (past ? "last month" : "next month");
      case Unit::year: return de ? (past ? "letztes Jahr" : "nächstes Jahr") : (past ? "last year" : "next year");
      default: break;
    }
  }
  if (de && count == 2 && unit == Unit::day) return past ? "vorgestern" : "übermorgen";

  const std::string n = std::to_string(count);
  if (de) {
    const Words w = german(unit);
    // "in 2 Tagen" and "vor 2 Tagen" share the dative.
    return (past ? "vor " : "in ") + n + " " + (count == 1 ? w.one : w.many);
  }
  const Words w = english(unit);
  const std::string amount = n + " " + (count == 1 ? w.one : w.many);
  return past ? amount + " ago" : "in " + amount;
}

}  // namespace talvenor
