#pragma once
// The scheduled look over every tenant's open requests and work orders: a deadline
// that comes within the tenant's reminder lead, falls due today or has passed gets
// one desk event (deadline.* for the statutory response and for an undecided appeal's
// decision, internal.* for a department's internal due date). Each cause is written once; a changed due date is
// a new cause. With staff notices, each desk event is also mailed to the members it
// concerns (and to whoever covers for them), late requests get the notices of the
// agency's escalation chain, and opted-in members get a morning digest; with object
// storage, closed requests' files past their delete-after date are purged. A pass reads
// only the rows that can be due (their date within the lead, or past), a page at a time
// and only the fields it uses, so its cost follows what falls due, not the tenant's size.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include <ledgrove/deadlines/calendar.hpp>
#include "domain/desk_events.h"
#include "domain/staff_notices.h"

namespace ledgrove::svc {

class ObjectStorage;
class FileContent;
class SweepPeople;

// What the sweep reaches beyond desk events; each may be absent.
struct SweepOutlets {
  StaffNotices* notices = nullptr;          // none: nothing is mailed
  const std::string* linkOrigin = nullptr;  // where mailed desk links open
  ObjectStorage* objects = nullptr;         // none: nothing is purged
  FileContent* content = nullptr;           // kept text, purged with the bytes
};

// The morning hour (agency time) from which the day's digest goes out, and the hour
// after which a missed morning sends none.
inline constexpr int kDigestHour = 7;
inline constexpr int kDigestLastHour = 12;

// A responded request closes once its appeal window has ended (the day after its last
// day) without an appeal logged against it.
bool appealWindowClosesRequest(const nlohmann::json& request, const std::string& today, bool hasAppeal);

// "approaching", "due", "overdue" or empty: where a due date stands on `today`.
std::string deadlineStage(const deadlines::BusinessCalendar& calendar, const std::string& due, const std::string& today,
                          int approachingDays);

class DeadlineSweep {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  DeadlineSweep(
      ModelStore& store, const Introspection& model, DeskEvents& desk,
      Clock now = [] { return std::chrono::system_clock::now(); }, SweepOutlets outlets = {});
  ~DeadlineSweep();

  // One pass over every tenant: answered requests whose appeal window ended are closed,
  // then reminders are written; the number of desk events written.
  std::size_t sweepOnce();
  // A pass now and then one every `every`, on a thread of its own, until stop().
  void start(std::chrono::milliseconds every);
  void stop();

 private:
  std::size_t sweepTenant(const std::string& tenant, const std::string& nowIso);
  void closeUnappealed(const std::string& tenant, const std::string& today, const std::string& nowIso);
  bool firstTime(const std::string& tenant, const std::string& cause);
  void remember(const std::string& tenant, const std::string& cause);
  std::string deskLink(const std::string& path) const;
  // Queues one notice for each recipient and a copy for whoever covers for them today.
  void mailTo(const std::string& tenant, const SweepPeople& people, const std::set<std::string>& recipients,
              const StaffNotice& notice, const std::string& nowIso);
  // deadline_sweep_mail.cpp
  void mailLateNotices(const std::string& tenant, const Json& tenantRow, const SweepPeople& people,
                       const std::vector<Json>& overdue, const std::set<std::string>& remindedNow, const std::string& today,
                       const std::string& nowIso);
  void mailDigests(const std::string& tenant, const SweepPeople& people, const deadlines::BusinessCalendar& calendar,
                   const std::string& today, int localMinutes, const std::string& nowIso);

  ModelStore& store_;
  const Introspection& model_;
  DeskEvents& desk_;
  Clock now_;
  SweepOutlets outlets_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_ = false;  // read between pages, so stop() ends a pass within one
  std::once_flag purgeReady_;
  std::thread thread_;
};

}  // namespace ledgrove::svc
