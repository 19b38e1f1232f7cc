#pragma once
// Business calendar: date arithmetic on "YYYY-MM-DD" text, holiday observance,
// business-day stepping, deemed receipt and the deadline light. Every function is a
// pure function of its arguments; "today" is always passed in.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ledgrove/deadlines/result.hpp"

namespace ledgrove::deadlines {

// Dates stay text, as they are stored and as the front end holds them: they compare
// chronologically as text, and a rule such as April 31 yields text that matches no day.
using Ymd = std::string;

// 0 Sunday .. 6 Saturday; nullopt for anything but a lower-case English day name.
std::optional<int> weekdayIndex(std::string_view name);

inline constexpr int kLastOrdinal = 0;  // NthWeekdayRule::ordinal for "last"

struct FixedDayRule {
  int month = 1;
  int day = 1;
  bool operator==(const FixedDayRule&) const = default;
};
struct NthWeekdayRule {
  int month = 1;
  int weekday = 0;  // 0..6
  int ordinal = 1;  // 1..4, or kLastOrdinal
  bool operator==(const NthWeekdayRule&) const = default;
};
// The given weekday after the first `afterFirst` weekday of the month.
struct WeekdayAfterFirstRule {
  int month = 1;
  int weekday = 0;
  int afterFirst = 1;
  bool operator==(const WeekdayAfterFirstRule&) const = default;
};
using HolidayRule = std::variant<FixedDayRule, NthWeekdayRule, WeekdayAfterFirstRule>;

struct HolidayEntry {
  std::string id;
  std::string label;
  HolidayRule rule;
  std::optional<bool> defaultObserved;  // absent means observed
  bool operator==(const HolidayEntry&) const = default;
};

struct PackCalendar {
  bool sundayShift = true;
  bool saturdayShift = false;
  std::vector<HolidayEntry> holidays;
  std::optional<std::string> citation;
};

struct BusinessHours {
  int openMinutes = 540;
  int closeMinutes = 1020;
};
inline constexpr BusinessHours kDefaultBusinessHours{540, 1020};

namespace detail {
// Each year's observed holidays as day numbers, worked out once from the calendar they
// were read from (kept beside them, so a calendar changed after use is worked out again).
struct HolidayDays {
  std::mutex mutex;
  bool sundayShift = true;
  bool saturdayShift = false;
  std::vector<HolidayEntry> holidays;
  std::map<std::string, bool, std::less<>> toggles;
  std::map<int, std::vector<long long>> years;  // ascending day numbers of the real dates
};
}  // namespace detail

// The tenant's calendar: the pack's holidays, the tenant's toggles and closures.
struct BusinessCalendar {
  PackCalendar pack;
  std::map<std::string, bool, std::less<>> holidayToggles;
  std::vector<Ymd> closureDays;
  BusinessHours businessHours = kDefaultBusinessHours;
  // filled as the business-day functions need it; copies share it (it is thread-safe)
  std::shared_ptr<detail::HolidayDays> holidayDays = std::make_shared<detail::HolidayDays>();
};

// A wall-clock moment in the tenant's time zone.
struct ZonedArrival {
  Ymd date;
  int minutes = 0;  // after midnight, 0..1439
  bool operator==(const ZonedArrival&) const = default;
};

struct DeemedReceipt {
  Ymd date;
  int minutes = 0;
  bool shifted = false;
};

enum class DeadlineLight { Over, Warn, Ok, Neutral };
// Rank, most urgent first: every list sorted by light uses it.
int lightOrder(DeadlineLight light);
// "over", "warn", "ok", "neutral".
std::string_view lightName(DeadlineLight light);
// The words of a light pill.
std::string_view lightWords(DeadlineLight light);

// ---------- Plain date arithmetic ----------

std::string pad2(int n);
Ymd formatYmd(int year, int month, int day);
struct YmdParts {
  int year = 0;
  int month = 0;
  int day = 0;
};
// Splits at "-"; a piece that is not a number reads as 0. No validation.
YmdParts parseYmd(std::string_view date);
// True when the text has the YYYY-MM-DD form and names a day that exists.
bool isRealYmd(std::string_view date);
// "2026-12-10" -> "December 10, 2026", the form letters print a day in; other text as it is.
std::string dateInWords(std::string_view date);
int weekdayOf(std::string_view date);
Ymd addDays(std::string_view date, long long n);
int compareYmd(std::string_view a, std::string_view b);

// ---------- Holidays ----------

Ymd nthWeekdayOfMonth(int year, int month, int weekday, int ordinal);
// The day a rule falls on in a year, before any observance shift.
Ymd holidayDate(const HolidayRule& rule, int year);
// The dates of the calendar's observed holidays of a year, ascending.
std::set<Ymd> observedHolidays(const BusinessCalendar& calendar, int year);

// ---------- Business days ----------

bool isBusinessDay(const BusinessCalendar& calendar, std::string_view date);
// The first business day strictly after the date.
Ymd nextBusinessDay(const BusinessCalendar& calendar, std::string_view date);
// n business days after the date; n = 0 returns the date itself, business day or not.
Ymd addBusinessDays(const BusinessCalendar& calendar, std::string_view date, int n);
Ymd subtractBusinessDays(const BusinessCalendar& calendar, std::string_view date, int n);
// unit "business-days" or "calendar-days"; else "unknown deadline unit: <unit>".
Result<Ymd> addDuration(const BusinessCalendar& calendar, std::string_view date, int n, std::string_view unit);
// Business-day steps from `from` until on or after `to`; 0 when `from` is not before `to`.
int businessDaysBetween(const BusinessCalendar& calendar, std::string_view from, std::string_view to);

// ---------- Receipt, light and internal targets ----------

// The day and minute the clock starts: arrival inside business hours, else the next opening.
DeemedReceipt computeDeemedReceipt(const BusinessCalendar& calendar, const ZonedArrival& arrival);
// No due date (or an empty one), or a clock state other than "running", is neutral.
DeadlineLight deadlineLight(const BusinessCalendar& calendar, std::optional<std::string_view> due,
                            std::string_view today, std::string_view clockState = "running");
// `buffer` business days before the last business day on or before the deadline.
Ymd internalDueDate(const BusinessCalendar& calendar, std::string_view deadline, int buffer = 3);

}  // namespace ledgrove::deadlines
