// Figures, never a test: one tenant with N open requests (each with a work order) seeded
// straight into a fresh store, then the deadline sweep's CPU per pass and the process's
// peak resident memory, with staff notices mailed to an outbox folder. Usage: ledgrove_sweep_bench N [OVERDUE-PERCENT]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "domain/deadline_sweep.h"
#include "domain/desk_events.h"
#include "domain/staff_notices.h"
#include "mail/letter_mail.h"
#include "model/introspection.h"
#include "store/model_store.h"

namespace {

using ledgrove::svc::Json;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

std::string ymd(int dayOffset) {
  // days after 2026-11-02: most requests are due weeks ahead, a few fall due now
  using namespace std::chrono;
  const year_month_day d{sys_days(2026y / 11 / 2) + days(dayOffset)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  namespace svc = ledgrove::svc;
  const int n = argc > 1 ? std::stoi(argv[1]) : 10000;
  const int overduePercent = argc > 2 ? std::stoi(argv[2]) : 0;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ledgrove-sweep-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const svc::Introspection& model = svc::embeddedIntrospection();
  svc::ConnectionPool pool{dir / "t.db", 2};
  svc::ModelStore store{pool, model};
  store.migrate();
  svc::DeskEvents desk{store, model};
  store.insertRaw(*model.model("Tenant"), "t1", {{"name", "Bench"}, {"timezone", "America/New_York"}});
  store.insertRaw(*model.model("Membership"), "t1",
                  {{"userId", "ann"}, {"email", "ann@bench.example"}, {"roles", {"rao"}}, {"status", "active"}});
  store.insertRaw(*model.model("Membership"), "t1",
                  {{"userId", "sue"}, {"email", "sue@bench.example"}, {"roles", {"supervisor"}}, {"status", "active"}, {"morningDigest", true}});
  const auto seedStart = std::chrono::steady_clock::now();
  store.atomically([&] {
    for (int i = 0; i < n; ++i) {
      // one in a hundred falls due within the week, a backlog (if asked) is overdue, the
      // rest spread over the next year
      const int offset = i % 100 == 0 ? i % 7 : i % 100 <= overduePercent ? -1 - i % 30 : 14 + i % 350;
      const std::string id = store.insertRaw(*model.model("Request"), "t1",
                                             {{"status", "routed"},
                                              {"displayId", "2026-" + std::to_string(100000 + i)},
                                              {"requesterName", "Requester " + std::to_string(i)},
                                              {"assignedRao", "ann"},
                                              {"initialResponseDue", ymd(offset)},
                                              {"clockStateJson", R"({"clockState":"running"})"}})["id"];
      store.insertRaw(*model.model("WorkOrder"), "t1",
                      {{"requestId", id}, {"deptId", "dpw"}, {"status", "in_progress"}, {"internalDue", ymd(offset)}});
    }
  });
  const double seeded = std::chrono::duration<double>(std::chrono::steady_clock::now() - seedStart).count();
  const long baseMb = peakMb();
  // the mail goes to an outbox folder, as it does without a relay
  svc::MailSettings mailSettings;
  mailSettings.outboxDir = dir / "outbox";
  svc::LetterMail mail{mailSettings};
  svc::StaffNotices notices{store, model, &mail};
  const std::string origin = "https://desk.bench.example";
  // 10:00 in New York on Wednesday the 4th: inside the digest hours, outside quiet hours
  svc::DeadlineSweep sweep{store, model, desk,
                           [] { return std::chrono::sys_days(std::chrono::year{2026} / 11 / 4) + std::chrono::hours(15); },
                           svc::SweepOutlets{&notices, &origin, nullptr, nullptr}};
  for (int pass = 1; pass <= 3; ++pass) {
    const double c0 = cpuSeconds();
    const std::size_t written = sweep.sweepOnce();
    std::printf("sweep pass %d at %d open requests (%d %% overdue): %.3f s CPU, %zu desk events\n", pass, n,
                overduePercent, cpuSeconds() - c0, written);
  }
  std::printf("seeded in %.1f s; peak resident %ld MB (%ld MB before the sweep)\n", seeded, peakMb(), baseMb);

  // what a new request number costs (allocateDisplayId, and submitRequest's uniqueness
  // check): the year's counter stepped, then a look-up of the reference
  const int lookups = 2000;
  const double l0 = cpuSeconds();
  const auto w0 = std::chrono::steady_clock::now();
  for (int i = 0; i < lookups; ++i) {
    const std::int64_t next = store.nextCounter("t1", "displayId:2026");
    svc::PageRequest lookup;
    lookup.filter = {{"displayId", {{"eq", "2026-" + std::to_string(100000 + (next * 7919) % n)}}}};
    lookup.limit = 1;
    if (store.list(*model.model("Request"), "t1", lookup).rows.empty()) std::printf("missing reference\n");
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  std::printf("request number (counter + reference look-up) at %d requests: %.1f us CPU, %.1f us wall each\n", n,
              (cpuSeconds() - l0) / lookups * 1e6, wall / lookups * 1e6);
  std::filesystem::remove_all(dir);
}
