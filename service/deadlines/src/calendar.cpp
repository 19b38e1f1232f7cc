#include "ledgrove/deadlines/calendar.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace ledgrove::deadlines {

namespace {

namespace chr = std::chrono;

constexpr std::array<std::string_view, 7> kWeekdayNames{"sunday",   "monday", "tuesday", "wednesday",
                                                        "thursday", "friday", "saturday"};

// Day number on the proleptic Gregorian calendar (0 = 1970-01-01). Months outside
// 1..12 and days past the month's end carry over, as the front end's arithmetic does,
// so malformed text still yields some date instead of undefined behaviour.
long long dayNumber(int year, int month, int day) {
  long long y = year;
  long long m = month - 1;
  y += m >= 0 ? m / 12 : (m - 11) / 12;
  m = ((m % 12) + 12) % 12;
  const chr::year_month_day first{chr::year{static_cast<int>(y)}, chr::month{static_cast<unsigned>(m + 1)}, chr::day{1}};
  return chr::sys_days{first}.time_since_epoch().count() + (static_cast<long long>(day) - 1);
}

long long dayNumber(std::string_view date) {
  const YmdParts p = parseYmd(date);
  return dayNumber(p.year, p.month, p.day);
}

chr::sys_days sysDays(long long n) { return chr::sys_days{chr::days{n}}; }

Ymd fromDayNumber(long long n) {
  const chr::year_month_day ymd{sysDays(n)};
  return formatYmd(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())));
}

int daysInMonth(int year, int month) { return static_cast<int>(dayNumber(year, month + 1, 1) - dayNumber(year, month, 1)); }

int weekdayOfDay(long long n) { return static_cast<int>(chr::weekday{sysDays(n)}.c_encoding()); }

bool isObserved(const BusinessCalendar& calendar, const HolidayEntry& holiday) {
  if (const auto toggle = calendar.holidayToggles.find(holiday.id); toggle != calendar.holidayToggles.end()) {
    return toggle->second;
  }
  return holiday.defaultObserved.value_or(true);
}

}  // namespace

std::optional<int> weekdayIndex(std::string_view name) {
  const auto it = std::find(kWeekdayNames.begin(), kWeekdayNames.end(), name);
  if (it == kWeekdayNames.end()) return std::nullopt;
  return static_cast<int>(it - kWeekdayNames.begin());
}

int lightOrder(DeadlineLight light) { return static_cast<int>(light); }

std::string_view lightName(DeadlineLight light) {
  switch (light) {
    case DeadlineLight::Over: return "over";
    case DeadlineLight::Warn: return "warn";
    case DeadlineLight::Ok: return "ok";
    case DeadlineLight::Neutral: break;
  }
  return "neutral";
}

std::string_view lightWords(DeadlineLight light) {
  switch (light) {
    case DeadlineLight::Over: return "Overdue";
    case DeadlineLight::Warn: return "Due soon";
    case DeadlineLight::Ok: return "On track";
    case DeadlineLight::Neutral: break;
  }
  return "\u2014";
}

// ---------- Plain date arithmetic ----------

std::string pad2(int n) {
  std::string text = std::to_string(n);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

// Years are four digits, so that dates keep comparing as text.
Ymd formatYmd(int year, int month, int day) {
  std::string y = std::to_string(year);
  if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
  return y + '-' + pad2(month) + '-' + pad2(day);
}

YmdParts parseYmd(std::string_view date) {
  std::array<int, 3> parts{0, 0, 0};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t dash = date.find('-');
    const std::string_view piece = date.substr(0, dash);
    int value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    parts[i] = (ec == std::errc{} && end == piece.data() + piece.size()) ? value : 0;
    if (dash == std::string_view::npos) break;
    date.remove_prefix(dash + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

bool isRealYmd(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (date[i] < '0' || date[i] > '9') return false;
  }
  const YmdParts p = parseYmd(date);
  return chr::year_month_day{chr::year{p.year}, chr::month{static_cast<unsigned>(p.month)},
                             chr::day{static_cast<unsigned>(p.day)}}
      .ok();
}

std::string dateInWords(std::string_view date) {
  if (!isRealYmd(date)) return std::string(date);
  static constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
  const YmdParts p = parseYmd(date);
  return std::string(kMonths[p.month - 1]) + " " + std::to_string(p.day) + ", " + std::string(date.substr(0, 4));
}

int weekdayOf(std::string_view date) { return weekdayOfDay(dayNumber(date)); }

Ymd addDays(std::string_view date, long long n) { return fromDayNumber(dayNumber(date) + n); }

int compareYmd(std::string_view a, std::string_view b) { return a < b ? -1 : a > b ? 1 : 0; }

// ---------- Holidays ----------

Ymd nthWeekdayOfMonth(int year, int month, int weekday, int ordinal) {
  if (ordinal == kLastOrdinal) {
    const long long last = dayNumber(year, month, daysInMonth(year, month));
    return fromDayNumber(last - ((weekdayOfDay(last) - weekday + 7) % 7));
  }
  const int firstWeekday = weekdayOfDay(dayNumber(year, month, 1));
  return formatYmd(year, month, 1 + ((weekday - firstWeekday + 7) % 7) + (ordinal - 1) * 7);
}

Ymd holidayDate(const HolidayRule& rule, int year) {
  if (const auto* fixed = std::get_if<FixedDayRule>(&rule)) return formatYmd(year, fixed->month, fixed->day);
  if (const auto* after = std::get_if<WeekdayAfterFirstRule>(&rule)) {
    long long day = dayNumber(nthWeekdayOfMonth(year, after->month, after->afterFirst, 1)) + 1;
    while (weekdayOfDay(day) != after->weekday) ++day;
    return fromDayNumber(day);
  }
  const auto& nth = std::get<NthWeekdayRule>(rule);
  return nthWeekdayOfMonth(year, nth.month, nth.weekday, nth.ordinal);
}

std::set<Ymd> observedHolidays(const BusinessCalendar& calendar, int year) {
  std::set<Ymd> observed;
  for (const HolidayEntry& holiday : calendar.pack.holidays) {
    if (!isObserved(calendar, holiday)) continue;
    Ymd date = holidayDate(holiday.rule, year);
    // A rule such as April 31 names no real day: it must close nothing, so it is
    // never shifted onto a real one.
    if (isRealYmd(date)) {
      if (calendar.pack.sundayShift && weekdayOf(date) == 0) {
        date = addDays(date, 1);
        while (observed.contains(date)) date = addDays(date, 1);
      }
      if (calendar.pack.saturdayShift && weekdayOf(date) == 6) date = addDays(date, -1);
    }
    observed.insert(std::move(date));
  }
  return observed;
}

// ---------- Business days ----------

namespace {

// The calendar's holidays as day numbers, held for one call of the functions below (the
// functions they call take it along rather than asking again).
class Holidays {
 public:
  explicit Holidays(const BusinessCalendar& calendar)
      : calendar_(calendar),
        days_(calendar.holidayDays ? calendar.holidayDays : std::make_shared<detail::HolidayDays>()),
        lock_(days_->mutex) {
    detail::HolidayDays& d = *days_;
    if (d.sundayShift != calendar.pack.sundayShift || d.saturdayShift != calendar.pack.saturdayShift ||
        d.holidays != calendar.pack.holidays || d.toggles != calendar.holidayToggles) {
      d.sundayShift = calendar.pack.sundayShift;
      d.saturdayShift = calendar.pack.saturdayShift;
      d.holidays = calendar.pack.holidays;
      d.toggles = calendar.holidayToggles;
      d.years.clear();
    }
    for (const Ymd& date : calendar.closureDays)
      if (isRealYmd(date)) closures_.push_back(dayNumber(date));
    std::sort(closures_.begin(), closures_.end());
  }

  // A real day a closure takes (closure text that names no real day takes none).
  bool closure(long long day) const { return std::binary_search(closures_.begin(), closures_.end(), day); }

  // The year's observed holidays that are real days, ascending.
  const std::vector<long long>& of(int year) {
    auto it = days_->years.find(year);
    if (it == days_->years.end()) {
      std::vector<long long> days;
      for (const Ymd& date : observedHolidays(calendar_, year))
        if (isRealYmd(date)) days.push_back(dayNumber(date));
      std::sort(days.begin(), days.end());
      it = days_->years.emplace(year, std::move(days)).first;
    }
    return it->second;
  }

  // a shift can carry a holiday across New Year, so the neighbouring years count too
  bool closes(long long day, int year) {
    for (const int y : {year, year - 1, year + 1}) {
      const auto& days = of(y);
      if (std::binary_search(days.begin(), days.end(), day)) return true;
    }
    return false;
  }

 private:
  const BusinessCalendar& calendar_;
  std::shared_ptr<detail::HolidayDays> days_;
  std::unique_lock<std::mutex> lock_;
  std::vector<long long> closures_;
};

int yearOfDay(long long n) { return static_cast<int>(chr::year_month_day{sysDays(n)}.year()); }

// Whether a real day (by number) is a business day.
bool businessDayNumber(Holidays& holidays, long long day) {
  const int wd = weekdayOfDay(day);
  if (wd == 0 || wd == 6) return false;
  if (holidays.closure(day)) return false;
  return !holidays.closes(day, yearOfDay(day));
}

bool businessDayIn(const BusinessCalendar& calendar, Holidays& holidays, std::string_view date) {
  if (isRealYmd(date)) return businessDayNumber(holidays, dayNumber(date));
  // text that names no real day matches only a closure's or a holiday rule's text of the same kind
  const int wd = weekdayOf(date);
  if (wd == 0 || wd == 6) return false;
  if (std::find(calendar.closureDays.begin(), calendar.closureDays.end(), date) != calendar.closureDays.end()) {
    return false;
  }
  const int year = parseYmd(date).year;
  for (const int y : {year, year - 1, year + 1}) {
    if (observedHolidays(calendar, y).contains(Ymd{date})) return false;
  }
  return true;
}

// Stepping runs on day numbers: the first step off any text lands on a real day.
Ymd nextBusinessDayIn(Holidays& holidays, std::string_view date) {
  long long day = dayNumber(date) + 1;
  while (!businessDayNumber(holidays, day)) ++day;
  return fromDayNumber(day);
}

Ymd addBusinessDaysIn(Holidays& holidays, std::string_view date, int n) {
  if (n <= 0) return Ymd{date};
  long long day = dayNumber(date);
  for (int i = 0; i < n; ++i) {
    ++day;
    while (!businessDayNumber(holidays, day)) ++day;
  }
  return fromDayNumber(day);
}

Ymd subtractBusinessDaysIn(Holidays& holidays, std::string_view date, int n) {
  if (n <= 0) return Ymd{date};
  long long day = dayNumber(date);
  for (int i = 0; i < n; ++i) {
    --day;
    while (!businessDayNumber(holidays, day)) --day;
  }
  return fromDayNumber(day);
}

}  // namespace

bool isBusinessDay(const BusinessCalendar& calendar, std::string_view date) {
  Holidays holidays(calendar);
  return businessDayIn(calendar, holidays, date);
}

Ymd nextBusinessDay(const BusinessCalendar& calendar, std::string_view date) {
  Holidays holidays(calendar);
  return nextBusinessDayIn(holidays, date);
}

Ymd addBusinessDays(const BusinessCalendar& calendar, std::string_view date, int n) {
  Holidays holidays(calendar);
  return addBusinessDaysIn(holidays, date, n);
}

Ymd subtractBusinessDays(const BusinessCalendar& calendar, std::string_view date, int n) {
  Holidays holidays(calendar);
  return subtractBusinessDaysIn(holidays, date, n);
}

Result<Ymd> addDuration(const BusinessCalendar& calendar, std::string_view date, int n, std::string_view unit) {
  if (unit == "business-days") return addBusinessDays(calendar, date, n);
  if (unit == "calendar-days") return addDays(date, n);
  return Failure{"unknown deadline unit: " + std::string(unit)};
}

namespace {

int stepBusinessDays(Holidays& holidays, std::string_view from, std::string_view to) {
  int steps = 0;
  Ymd d{from};
  while (d < to) {
    d = nextBusinessDayIn(holidays, d);
    ++steps;
  }
  return steps;
}

// Monday-to-Friday days among the day numbers below `day`.
long long weekdaysBefore(long long day) {
  // day -4 was a Sunday; each whole week holds five weekdays, the part week up to five more
  const long long m = day + 4;
  const long long weeks = m >= 0 ? m / 7 : -((-m + 6) / 7);
  const long long rest = m - weeks * 7;
  return weeks * 5 + std::clamp(rest - 1, 0LL, 5LL);
}

int businessDaysBetweenIn(const BusinessCalendar& calendar, Holidays& holidays, std::string_view from, std::string_view to) {
  if (!(from < to)) return 0;
  // Text that names no real day orders differently from its day number, so only real
  // dates take the counted path.
  if (!isRealYmd(from) || !isRealYmd(to)) return stepBusinessDays(holidays, from, to);
  // Every step lands on the next business day; the last is the first one on or after
  // `to`, the others are the business days strictly between the two dates.
  const long long first = dayNumber(from) + 1;
  const long long last = dayNumber(to) - 1;
  if (last < first) return 1;
  std::set<long long> closed;  // weekdays in range that a closure day or a holiday takes
  const auto consider = [&](long long day) {
    const int wd = weekdayOfDay(day);
    if (day >= first && day <= last && wd != 0 && wd != 6) closed.insert(day);
  };
  for (const Ymd& date : calendar.closureDays)
    if (isRealYmd(date)) consider(dayNumber(date));
  const int firstYear = parseYmd(fromDayNumber(first)).year;
  const int lastYear = parseYmd(fromDayNumber(last)).year;
  // a year's real holidays fall in that year or, shifted, just beside it
  for (int year = firstYear - 1; year <= lastYear + 1; ++year)
    for (const long long day : holidays.of(year)) consider(day);
  return static_cast<int>(1 + weekdaysBefore(last + 1) - weekdaysBefore(first) - static_cast<long long>(closed.size()));
}

}  // namespace

int businessDaysBetween(const BusinessCalendar& calendar, std::string_view from, std::string_view to) {
  Holidays holidays(calendar);
  return businessDaysBetweenIn(calendar, holidays, from, to);
}

// ---------- Receipt, light and internal targets ----------

DeemedReceipt computeDeemedReceipt(const BusinessCalendar& calendar, const ZonedArrival& arrival) {
  const auto [open, close] = calendar.businessHours;
  Holidays holidays(calendar);
  const bool businessDay = businessDayIn(calendar, holidays, arrival.date);
  if (businessDay && arrival.minutes >= open && arrival.minutes < close) {
    return {arrival.date, arrival.minutes, false};
  }
  // before opening on a business day: that day's opening; otherwise the next business day's
  Ymd date = businessDay && arrival.minutes < open ? arrival.date : nextBusinessDayIn(holidays, arrival.date);
  return {std::move(date), open, true};
}

DeadlineLight deadlineLight(const BusinessCalendar& calendar, std::optional<std::string_view> due, std::string_view today,
                            std::string_view clockState) {
  if (!due.has_value() || due->empty() || clockState != "running") return DeadlineLight::Neutral;
  if (today > *due) return DeadlineLight::Over;
  if (businessDaysBetween(calendar, today, *due) <= 2) return DeadlineLight::Warn;
  return DeadlineLight::Ok;
}

Ymd internalDueDate(const BusinessCalendar& calendar, std::string_view deadline, int buffer) {
  Holidays holidays(calendar);
  Ymd d{deadline};
  if (!businessDayIn(calendar, holidays, d)) {
    long long day = dayNumber(d) - 1;
    while (!businessDayNumber(holidays, day)) --day;
    d = fromDayNumber(day);
  }
  return subtractBusinessDaysIn(holidays, d, buffer);
}

}  // namespace ledgrove::deadlines
