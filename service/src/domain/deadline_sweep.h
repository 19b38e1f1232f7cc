#pragma once
// The scheduled look over every tenant's open requests and work orders: a deadline
// that comes within the tenant's reminder lead, falls due today or has passed gets
// one desk event (deadline.* for the statutory response and for an undecided appeal's
// decision, internal.* for a department's internal due date). Each cause is written once; a changed due date is
// a new cause.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "domain/desk_events.h"
#include <ledgrove/deadlines/calendar.hpp>

namespace ledgrove::svc {

// A responded request closes once its appeal window has ended (the day after its last
// day) without an appeal logged against it.
bool appealWindowClosesRequest(const nlohmann::json& request, const std::string& today, bool hasAppeal);

// "approaching", "due", "overdue" or empty: where a due date stands on `today`.
std::string deadlineStage(const deadlines::BusinessCalendar& calendar, const std::string& due,
                          const std::string& today, int approachingDays);

class DeadlineSweep {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  DeadlineSweep(ModelStore& store, const Introspection& model, DeskEvents& desk,
                Clock now = [] { return std::chrono::system_clock::now(); });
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

  ModelStore& store_;
  const Introspection& model_;
  DeskEvents& desk_;
  Clock now_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ledgrove::svc
