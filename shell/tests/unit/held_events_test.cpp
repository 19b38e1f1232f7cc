/*
 * Checks a store that keeps events back until a listener asks for them. An event name must first
 * be given a limit with keep; hold then queues values under that name, and take hands them over in
 * order and empties the queue. The limit outlives a take, so holding can go on afterwards.
 */
#include <gtest/gtest.h>

#include "held_events.h"

namespace ledgrove::shell {
namespace {

using nlohmann::json;

TEST(HeldEvents, KeptEventsWaitInOrderUntilTakenOnce) {
  HeldEvents held;
  held.keep("shell://watched-file", 8);
  EXPECT_TRUE(held.hold("shell://watched-file", "/scans/a.pdf"));
  EXPECT_TRUE(held.hold("shell://watched-file", "/scans/b.pdf"));
  EXPECT_EQ(held.take("shell://watched-file"), (std::vector<json>{"/scans/a.pdf", "/scans/b.pdf"}));
  EXPECT_TRUE(held.take("shell://watched-file").empty()) << "a second listener gets nothing twice";
}

// Each name has its own limit and queue. With a limit of 2, "/s/1" is dropped when "/s/3" arrives.
TEST(HeldEvents, PastItsLimitTheOldestGiveWay) {
  HeldEvents held;
  held.keep("shell://deep-link", 1);
  held.keep("shell://watched-file", 2);
  for (const char* path : {"/requests/r-1", "/dashboard"}) held.hold("shell://deep-link", path);
  for (const char* file : {"/s/1", "/s/2", "/s/3"}) held.hold("shell://watched-file", file);
  EXPECT_EQ(held.take("shell://deep-link"), (std::vector<json>{"/dashboard"}));
  EXPECT_EQ(held.take("shell://watched-file"), (std::vector<json>{"/s/2", "/s/3"}));
  // a lower limit set later trims what already waits
  held.hold("shell://watched-file", "/s/4");
  held.hold("shell://watched-file", "/s/5");
  held.keep("shell://watched-file", 1);
  EXPECT_EQ(held.take("shell://watched-file"), (std::vector<json>{"/s/5"}));
}

// A limit of 0 counts as not keeping at all, the same as a name that was never registered. hold
// reports false for both, and take gives an empty list rather than an error.
TEST(HeldEvents, OtherEventsDoNotWait) {
  HeldEvents held;
  held.keep("shell://deep-link", 1);
  held.keep("app://closed", 0);
  EXPECT_FALSE(held.keeps("app://theme"));
  EXPECT_FALSE(held.keeps("app://closed"));
  EXPECT_FALSE(held.hold("app://theme", "dark"));
  EXPECT_FALSE(held.hold("app://closed", nullptr));
  EXPECT_TRUE(held.take("app://theme").empty());
  EXPECT_TRUE(held.take("app://closed").empty());
  EXPECT_TRUE(held.keeps("shell://deep-link"));
  EXPECT_TRUE(held.take("shell://deep-link").empty());
}

}  // namespace
}  // namespace ledgrove::shell
