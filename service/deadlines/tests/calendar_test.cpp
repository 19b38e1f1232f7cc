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

TEST(DateText, MalformedTextStaysDefined) {
  // no validation here (handlers check dates first), but nothing may be undefined
  EXPECT_EQ(parseYmd("2026-xx").month, 0);
  EXPECT_EQ(parseYmd("").year, 0);
  EXPECT_EQ(addDays("2026-13-01", 0), "2027-01-01");
  EXPECT_EQ(holidayDate(NthWeekdayRule{2, 1, 5}, 2026), "2026-02-30");
  const BusinessCalendar cal{enginePack().calendar, {}, {}, kDefaultBusinessHours};
  EXPECT_FALSE(nextBusinessDay(cal, "garbage").empty());
}

TEST(Lights, RankMostUrgentFirstWithTheirWords) {
  EXPECT_LT(lightOrder(DeadlineLight::Over), lightOrder(DeadlineLight::Warn));
  EXPECT_LT(lightOrder(DeadlineLight::Warn), lightOrder(DeadlineLight::Ok));
  EXPECT_LT(lightOrder(DeadlineLight::Ok), lightOrder(DeadlineLight::Neutral));
  EXPECT_EQ(lightWords(DeadlineLight::Warn), "Due soon");
  EXPECT_EQ(lightWords(DeadlineLight::Neutral), "\u2014");
}

}  // namespace
}  // namespace ledgrove::deadlines
