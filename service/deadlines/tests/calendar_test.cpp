// Text-level date handling the vectors do not reach: padding, real-day checks and
// malformed text that must stay well defined. The calendar's rules live in the vectors.
#include <gtest/gtest.h>

#include "ledgrove/deadlines/calendar.hpp"
#include "ledgrove/deadlines/statute_pack.hpp"

namespace ledgrove::deadlines {
namespace {

TEST(DateText, KeepsFourDigitYearsSoTextOrderIsDateOrder) {
  EXPECT_EQ(addDays("0099-12-31", 1), "0100-01-01");
  EXPECT_EQ(weekdayOf("0001-01-01"), 1);
  EXPECT_EQ(addDays("2028-02-28", 1), "2028-02-29");
  EXPECT_EQ(addDays("2026-03-01", -1), "2026-02-28");
  EXPECT_EQ(compareYmd("2027-01-01", "2026-12-31"), 1);
}

TEST(DateText, TellsRealDays) {
  const std::pair<const char*, bool> cases[] = {{"2028-02-29", true},  {"2027-02-29", false}, {"2026-04-31", false},
                                                {"2026-13-01", false}, {"2026-1-01", false},  {"2026-00-10", false}};
  for (const auto& [date, real] : cases) EXPECT_EQ(isRealYmd(date), real) << date;
}

TEST(DateText, WritesARealDayInWords) {
  EXPECT_EQ(dateInWords("2026-12-10"), "December 10, 2026");
  EXPECT_EQ(dateInWords("2027-01-05"), "January 5, 2027");
  EXPECT_EQ(dateInWords("2026-02-30"), "2026-02-30");
  EXPECT_EQ(dateInWords("soon"), "soon");
}

TEST(DateText, MalformedTextStaysDefined) {
  // no validation here (handlers check dates first), but nothing may be undefined
  EXPECT_EQ(parseYmd("2026-xx").month, 0);
  EXPECT_EQ(parseYmd("").year, 0);
  EXPECT_EQ(addDays("2026-13-01", 0), "2027-01-01");
  EXPECT_EQ(holidayDate(NthWeekdayRule{2, 1, 5}, 2026), "2026-02-30");
  const BusinessCalendar cal{enginePack().calendar, {}, {}, kDefaultBusinessHours};
  EXPECT_FALSE(nextBusinessDay(cal, "garbage").empty());
}

// Counted over weeks and the closed days in range, the answer must be the one that
// stepping gives, over short and long spans, year ends, closures and shifted holidays.
TEST(BusinessDaysBetween, CountsAsSteppingDoes) {
  const auto stepped = [](const BusinessCalendar& cal, const Ymd& from, const Ymd& to) {
    int steps = 0;
    for (Ymd d = from; d < to; d = nextBusinessDay(cal, d)) ++steps;
    return steps;
  };
  // a Sunday December 31 is observed on January 1, a day of the next year
  PackCalendar yearEnds{
      true,
      true,
      {{"year-end", "Year end", FixedDayRule{12, 31}, std::nullopt}, {"none", "None", FixedDayRule{2, 30}, std::nullopt}},
      std::nullopt};
  const BusinessCalendar calendars[] = {
      {enginePack().calendar, {}, {}, kDefaultBusinessHours},
      {enginePack().calendar,
       {{"flag-day", true}, {"christmas-day", false}},
       {"2026-12-24", "2026-12-31", "2027-01-02", "2027-07-06", "2028-12-29", "2026-04-31", "closed"},
       kDefaultBusinessHours},
      {yearEnds, {}, {}, kDefaultBusinessHours},
  };
  for (const auto& cal : calendars) {
    for (int start = 0; start < 1200; start += 19) {
      const Ymd from = addDays("2025-12-20", start);
      for (const int span : {-1, 0, 1, 2, 3, 6, 9, 13, 40, 370, 800}) {
        const Ymd to = addDays(from, span);
        ASSERT_EQ(businessDaysBetween(cal, from, to), stepped(cal, from, to)) << from << " to " << to;
      }
    }
    for (const auto& [from, to] :
         {std::pair<Ymd, Ymd>{"2026-04-31", "2026-05-08"}, {"2026-05-01", "2026-04-32"}, {"2026-5-1", "2026-05-08"}}) {
      EXPECT_EQ(businessDaysBetween(cal, from, to), stepped(cal, from, to)) << from << " to " << to;
    }
  }
}

TEST(Lights, RankMostUrgentFirstWithTheirWords) {
  EXPECT_LT(lightOrder(DeadlineLight::Over), lightOrder(DeadlineLight::Warn));
  EXPECT_LT(lightOrder(DeadlineLight::Warn), lightOrder(DeadlineLight::Ok));
  EXPECT_LT(lightOrder(DeadlineLight::Ok), lightOrder(DeadlineLight::Neutral));
  EXPECT_EQ(lightWords(DeadlineLight::Warn), "Due soon");
  EXPECT_EQ(lightWords(DeadlineLight::Neutral), "\u2014");
}

// The holidays worked out at first use follow a calendar changed afterwards, copies
// included, and a text that names no real day still matches only its own rule's text.
TEST(HolidayDays, FollowACalendarChangedAfterUse) {
  BusinessCalendar cal;
  cal.pack = enginePack().calendar;
  // 2026-07-03: Independence Day falls on a Saturday, no Saturday shift in the pack
  EXPECT_TRUE(isBusinessDay(cal, "2026-07-03"));
  EXPECT_FALSE(isBusinessDay(cal, "2026-12-25"));
  BusinessCalendar copy = cal;
  cal.holidayToggles["christmas-day"] = false;
  EXPECT_TRUE(isBusinessDay(cal, "2026-12-25"));
  EXPECT_FALSE(isBusinessDay(copy, "2026-12-25"));
  cal.pack.saturdayShift = true;
  EXPECT_FALSE(isBusinessDay(cal, "2026-07-03"));
  EXPECT_EQ(addBusinessDays(copy, "2026-12-24", 1), "2026-12-28");
  EXPECT_EQ(addBusinessDays(cal, "2026-12-24", 1), "2026-12-25");
  cal.pack.holidays.push_back({"odd", "Odd day", FixedDayRule{4, 31}, std::nullopt});
  EXPECT_FALSE(isBusinessDay(cal, "2026-04-31"));  // its own text: closed
  EXPECT_TRUE(isBusinessDay(cal, "2026-05-01"));   // the real day it would carry over to: open
}

}  // namespace
}  // namespace ledgrove::deadlines
