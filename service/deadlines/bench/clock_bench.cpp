// Time to compute the clocks of 10,000 requests with 5 events each, on the built-in pack
// and a tenant calendar: the same workload as the front end's clock bench, so the two
// engines' rates stand side by side. Run: service/bench/clock-bench.sh
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "ledgrove/deadlines/clock.hpp"

namespace dl = ledgrove::deadlines;

// Builds one calendar and a fixed list of synthetic requests, then times several rounds of
// computing each request's clock. The calendar outlives the rounds, so its shared holiday cache is
// filled during the first and reused later; that round is reported apart from the best of the
// rest.
int main() {
  constexpr int kRequests = 10'000;
  constexpr int kRounds = 5;
  dl::BusinessCalendar calendar;
  // This first use of the pack parses and compiles it, which keeps that cost out of round one.
  calendar.pack = dl::enginePack().calendar;
  calendar.holidayToggles["flag-day"] = true;
  calendar.closureDays = {"2026-12-24", "2027-12-24"};

  struct Work {
    dl::ZonedArrival arrival;
    std::vector<dl::ClockEvent> events;
  };
  std::vector<Work> requests;
  for (int i = 0; i < kRequests; ++i) {
    // Steps of 7 modulo 700 give 100 distinct dates, all Thursdays, from 2026-01-01 to 2027-11-25.
    const dl::Ymd date = dl::addDays("2026-01-01", (i * 7) % 700);
    auto d = [&](int n) { return dl::addDays(date, n); };
    auto ev = [](std::string type, dl::Ymd on) {
      dl::ClockEvent e;
      e.type = std::move(type);
      e.date = std::move(on);
      return e;
    };
    std::vector<dl::ClockEvent> events;
    switch (i % 3) {
      case 0: {
        auto ack = ev("acknowledgment", d(3));
        ack.approximateDate = d(20);
        auto ext = ev("extension", d(15));
        ext.dateCertain = d(35);
        events = {ack, ext, ev("fee-prepayment-demand", d(16)), ev("fee-payment-received", d(18)), ev("grant", d(30))};
        break;
      }
      case 1: {
        auto reversed = ev("appeal-determined", d(20));
        reversed.determinationKind = "reversed";
        auto affirmed = ev("appeal-determined", d(70));
        affirmed.determinationKind = "affirmed";
        events = {ev("denial", d(4)), ev("appeal-received", d(10)), reversed, ev("appeal-received", d(40)), affirmed};
        break;
      }
      default:
        events = {ev("clarification-request-sent", d(2)), ev("clarified-resubmission", d(9)), ev("acknowledgment", d(12)),
                  ev("extension", d(14)), ev("withdrawal", d(20))};
    }
    // Minutes spread over the whole day, inside and outside business hours: request 1 arrives at
    // 00:37, request 20 at 12:20.
    requests.push_back({{date, (i * 37) % 1440}, std::move(events)});
  }

  std::size_t checksum = 0;
  std::vector<double> times;
  for (int round = 0; round < kRounds; ++round) {
    const auto started = std::chrono::steady_clock::now();
    for (const Work& r : requests) {
      auto clock = dl::computeDeadlineClock(dl::enginePack(), calendar, r.arrival, r.events);
      // Using each result keeps the work from being optimised away. A failed computation adds
      // nothing, so the checksum also shows lost results.
      if (clock && clock->initialResponseDue) checksum += clock->initialResponseDue->date.size();
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  // Skips the cold round; needs kRounds of at least 2, or the range is empty and the dereference
  // invalid.
  const double warm = *std::min_element(times.begin() + 1, times.end());
  std::printf("C++ clock engine: %d requests x 5 events\n", kRequests);
  std::printf("  first run (cold holiday cache): %.1f ms\n", times.front());
  // Milliseconds per round to microseconds per request: 50 ms gives 5 us.
  std::printf("  best of %d warm runs: %.1f ms (%.1f us per request)\n", kRounds - 1, warm, warm * 1000 / kRequests);
  std::printf("  computations per second (warm): %.0f\n", kRequests * 1000 / warm);
  std::printf("  checksum %zu\n", checksum);
}
