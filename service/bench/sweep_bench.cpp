// Figures, never a test: one tenant shaped like an agency's, seeded straight into a fresh
// store: N requests, each with a work order, two stored files and four audit events; four
// in ten closed over the past year (under short custody with a 90-day retention, so the
// first pass deletes the bytes of those closed long enough ago). Then the deadline sweep's
// CPU per pass (the first, then the repeat passes a running service makes), the process's
// peak resident memory and what it holds once the passes are over, with staff notices
// mailed to an outbox folder and the object store wired as the service wires it.
// Usage: ledgrove_sweep_bench N [OVERDUE-PERCENT]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "domain/deadline_sweep.h"
#include "domain/desk_events.h"
#include "domain/staff_notices.h"
#include "mail/letter_mail.h"
#include "model/introspection.h"
#include "storage/object_store.h"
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

long residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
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
  // what `tenant add` and the demo seed set: short custody, 90 days
  store.insertRaw(*model.model("Tenant"), "t1",
                  {{"name", "Bench"}, {"timezone", "America/New_York"}, {"custodyMode", "short"}, {"retentionDays", "d90"}});
  svc::ObjectStorage objects{dir / "objects", pool, store, model};
  store.insertRaw(*model.model("Membership"), "t1",
                  {{"userId", "ann"}, {"email", "ann@bench.example"}, {"roles", {"rao"}}, {"status", "active"}});
  store.insertRaw(*model.model("Membership"), "t1",
                  {{"userId", "sue"},
                   {"email", "sue@bench.example"},
                   {"roles", {"supervisor"}},
                   {"status", "active"},
                   {"morningDigest", true}});
  const auto seedStart = std::chrono::steady_clock::now();
  store.atomically([&] {
    auto db = pool.acquire();
    auto object = db->prepare(
        "INSERT INTO objects (key, tenantId, file, size, sha256, contentType, storedAt) VALUES (?, 't1', ?, 48213, '', "
        "'application/pdf', '2026-01-01T00:00:00Z')");
    for (int i = 0; i < n; ++i) {
      // one in a hundred falls due within the week, a backlog (if asked) is overdue, the
      // rest spread over the next year; four in ten are closed, over the past year
      const int offset = i % 100 == 0 ? i % 7 : i % 100 <= overduePercent ? -1 - i % 30 : 14 + i % 350;
      const bool closed = i % 10 >= 6 && i % 100 != 0;
      Json request = {
          {"displayId", "2026-" + std::to_string(100000 + i)},
          {"requesterName", "Requester " + std::to_string(i)},
          {"requesterEmail", "requester" + std::to_string(i) + "@example.org"},
          {"sourceText", "All inspection reports for 12 Main Street, 2019 to date, and the notes of the site visits."},
          {"assignedRao", "ann"},
          {"initialResponseDue", ymd(offset)},
          {"clockEventsJson", R"([{"kind":"acknowledgment","date":"2026-10-20"}])"},
          {"clockStateJson", closed ? R"({"clockState":"satisfied"})" : R"({"clockState":"running"})"}};
      request["status"] = closed ? "closed" : "routed";
      if (closed) request["closedAt"] = ymd(-(i % 365)) + "T15:00:00Z";
      const std::string id = store.insertRaw(*model.model("Request"), "t1", request)["id"];
      store.insertRaw(
          *model.model("WorkOrder"), "t1",
          {{"requestId", id}, {"deptId", "dpw"}, {"status", closed ? "returned" : "in_progress"}, {"internalDue", ymd(offset)}});
      for (int f = 0; f < 2; ++f) {
        const std::string fileId =
            store.insertRaw(*model.model("FileNode"), "t1",
                            {{"requestId", id},
                             {"name", "report-" + std::to_string(f) + ".pdf"},
                             {"contentType", "application/pdf"},
                             {"size", 48213},
                             {"state", closed ? "released" : "internal_pending_review"},
                             {"threadMetaJson", R"({"from":"clerk@village.example","subject":"Reports"})"}})["id"];
        const std::string key = svc::ObjectStorage::fileKey("t1", fileId);
        object.reset();
        object.bindAll({key, "missing/" + fileId});
        object.step();
      }
      for (const char* type : {"request.created", "request.routed", "workorder.transitioned", "letter.sent"})
        store.insertRaw(*model.model("Event"), "t1",
                        {{"type", type},
                         {"occurredAt", "2026-10-20T14:00:00Z"},
                         {"actor", "user:ann"},
                         {"requestId", id},
                         {"payloadJson", R"({"note":"seeded"})"}});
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
                           svc::SweepOutlets{&notices, &origin, &objects, nullptr}};
  for (int pass = 1; pass <= 3; ++pass) {
    const double c0 = cpuSeconds();
    const std::size_t written = sweep.sweepOnce();
    std::printf("sweep pass %d at %d open requests (%d %% overdue): %.3f s CPU, %zu desk events\n", pass, n, overduePercent,
                cpuSeconds() - c0, written);
  }
  std::printf("goal: a repeat pass within 1 s CPU, peak and after-pass resident memory within 250 MB\n");
  std::printf("seeded in %.1f s; peak resident %ld MB (%ld MB before the sweep), %ld MB resident after the passes\n", seeded,
              peakMb(), baseMb, residentMb());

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
