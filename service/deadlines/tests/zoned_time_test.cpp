// Arrival instants into New York wall-clock dates and minutes around both 2026 clock
// changes and around midnight, plus the refusals.
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "ledgrove/deadlines/zoned_time.hpp"

namespace ledgrove::deadlines {
namespace {

struct Arrival {
  const char* instant;
  const char* date;
  int minutes;
};

class NewYorkArrival : public testing::TestWithParam<Arrival> {};

TEST_P(NewYorkArrival, LandsOnTheWallClock) {
  const auto zoned = instantToZonedTime(GetParam().instant, "America/New_York");
  ASSERT_TRUE(zoned) << zoned.error();
  EXPECT_EQ(zoned->date, GetParam().date);
  EXPECT_EQ(zoned->minutes, GetParam().minutes);
}

INSTANTIATE_TEST_SUITE_P(
    Dst2026, NewYorkArrival,
    testing::Values(
        // spring forward, Sunday 2026-03-08: 02:00 EST becomes 03:00 EDT (07:00Z)
        Arrival{"2026-03-08T06:59:59.999Z", "2026-03-08", 1 * 60 + 59}, Arrival{"2026-03-08T07:00:00.000Z", "2026-03-08", 3 * 60},
        Arrival{"2026-03-09T13:00:00.000Z", "2026-03-09", 9 * 60},  // Monday opening, now UTC-4
        Arrival{"2026-03-06T14:00:00.000Z", "2026-03-06", 9 * 60},  // Friday opening, still UTC-5
        // fall back, Sunday 2026-11-01: 02:00 EDT becomes 01:00 EST (06:00Z); 01:30 happens twice
        Arrival{"2026-11-01T05:30:00Z", "2026-11-01", 90}, Arrival{"2026-11-01T06:30:00Z", "2026-11-01", 90},
        Arrival{"2026-11-02T14:00:00Z", "2026-11-02", 9 * 60},  // Monday opening, now UTC-5
        Arrival{"2026-10-30T13:00:00Z", "2026-10-30", 9 * 60},  // Friday opening, still UTC-4
        // midnight: the UTC date runs ahead of New York's in the evening
        Arrival{"2026-11-03T04:59:00Z", "2026-11-02", 23 * 60 + 59}, Arrival{"2026-11-03T05:00:00Z", "2026-11-03", 0},
        Arrival{"2026-07-01T03:59:59Z", "2026-06-30", 23 * 60 + 59},
        Arrival{"2027-01-01T04:59:59.5Z", "2026-12-31", 23 * 60 + 59}, Arrival{"2027-01-01T05:00:00Z", "2027-01-01", 0},
        // explicit offsets and no seconds
        Arrival{"2026-11-02T10:15:00-05:00", "2026-11-02", 615}, Arrival{"2026-11-02T16:15:00+0100", "2026-11-02", 615},
        Arrival{"2026-11-02T15:15Z", "2026-11-02", 615}),
    [](const testing::TestParamInfo<Arrival>& info) {
      std::string id = info.param.instant;
      for (char& ch : id) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return id;
    });

TEST(InstantToZonedTime, RefusesWithTheTextsCallersShow) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-11-02T15:15:00", "instant lacks an explicit offset: 2026-11-02T15:15:00"},
      {"2026-11-02 15:15:00Z", "invalid instant: 2026-11-02 15:15:00Z"},
      {"2026-13-02T15:15:00Z", "invalid instant: 2026-13-02T15:15:00Z"},
      {"2026-11-02T25:15:00Z", "invalid instant: 2026-11-02T25:15:00Z"},
  };
  for (const auto& [instant, message] : cases) {
    const auto zoned = instantToZonedTime(instant, "America/New_York");
    ASSERT_FALSE(zoned) << instant;
    EXPECT_EQ(zoned.error(), message);
  }
  const auto unknown = instantToZonedTime("2026-11-02T15:15:00Z", "America/Nowhere");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown time zone: America/Nowhere");
  EXPECT_TRUE(isValidTimeZone("America/New_York"));
  EXPECT_FALSE(isValidTimeZone(""));
}

}  // namespace
}  // namespace ledgrove::deadlines
