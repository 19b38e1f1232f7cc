// The sweep's own thread: a pass at start, stop() that does not wait out the period,
// no second thread from a second start, a start again after a stop, and an end that
// stops a running thread.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "domain/deadline_sweep.h"
#include "fixture.h"

namespace ledgrove::svctest {
namespace {

using namespace std::chrono;

// Counts the passes: each reads the clock once when no reminder is written.
struct PassCounter {
  std::mutex mutex;
  std::condition_variable changed;
  int passes = 0;

  system_clock::time_point tick() {
    {
      std::lock_guard lock(mutex);
      ++passes;
    }
    changed.notify_all();
    return system_clock::now();
  }
  bool reaches(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, seconds(10), [&] { return passes >= n; });
  }
  int count() {
    std::lock_guard lock(mutex);
    return passes;
  }
};

TEST(DeadlineSweepThread, StartsStopsAndStartsAgain) {
  Core core;
  PassCounter counter;
  svc::DeadlineSweep sweep{core.store, core.model, core.desk, [&] { return counter.tick(); }};
  // an hour between passes: only the one at start happens while the test runs
  sweep.start(hours(1));
  sweep.start(hours(1));
  ASSERT_TRUE(counter.reaches(1));
  sweep.stop();  // returns without waiting out the hour
  EXPECT_EQ(counter.count(), 1);
  sweep.stop();
  sweep.start(milliseconds(1));
  EXPECT_TRUE(counter.reaches(4));
  sweep.stop();
  const int stopped = counter.count();
  EXPECT_EQ(sweep.sweepOnce(), 0u);
  EXPECT_EQ(counter.count(), stopped + 1);  // only the pass asked for: no thread runs on
  // left running: the sweep's end stops it (a thread left joinable would end the process)
  sweep.start(milliseconds(1));
  EXPECT_TRUE(counter.reaches(stopped + 3));
}

}  // namespace
}  // namespace ledgrove::svctest
